// SPDX-License-Identifier: BSD-2-Clause
// The stored 5/6/5 or 6/6/6 channel values as 16-bit samples, for archival output.
#pragma once

#include <array>

#include "cli/byte_buffer.h"
#include "vexa/vexa.h"

namespace vexa::cli {

// Each channel value placed in the top bits of a big-endian 16-bit sample and repeated into the
// bits below, so full intensity is 65535 and sample >> (16 - bits) gives the stored value back.
// False without memory.
bool widenToSixteenBits(const vexa_info& info, std::span<const std::uint8_t> native,
                        ByteBuffer& samples);

// The stored bits of each channel: 5, 6, 5 or 6, 6, 6.
std::array<int, 3> storedBits(const vexa_info& info);

}  // namespace vexa::cli
