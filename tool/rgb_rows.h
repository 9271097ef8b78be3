// SPDX-License-Identifier: BSD-2-Clause
// Decoded pixels as the image writers take them: RGB samples of 8 or 16 bits, top row first.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vexa {

struct RgbRows {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitsPerSample = 8;  // 8, or 16 with each sample big-endian
    // Bits of each channel that carry the stored value (PNG sBIT); zeros when all of them do.
    std::array<int, 3> significantBits{};
    std::span<const std::uint8_t> samples;  // rows packed without padding
};

}  // namespace vexa
