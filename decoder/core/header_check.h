// SPDX-License-Identifier: BSD-2-Clause
// The checks of a file's header, made once per decode before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/core/fault.h"
#include "decoder/image_header.h"

namespace vexa::core {

enum class Coding : std::uint8_t { kLossless16, kLossy16, kLossless18 };

// A header that passed every check, with what the decoders need from it.
struct CheckedHeader {
    ImageHeader header;
    ImageType family = kType16Bit;
    Coding coding = Coding::kLossless16;
    std::size_t width = 0;  // at least 1
    std::size_t height = 0;
};

// The magic, and the length of the file up to the sizes: what the probes need.
Fault checkMagic(std::span<const std::uint8_t> file);

// The checks of a family after its magic, in this order: a header cut short, the version, the
// sizes. The entry points of a family name the family they decode whatever the type byte says.
Fault checkFamilyHeader(std::span<const std::uint8_t> file, const ImageHeader& header,
                        ImageType family);

// Lossy images: a qp beyond the escape width table.
Fault checkQp(const ImageHeader& header);

// Whether a file of fileSize bytes is long enough for the fewest bits its coding and sizes need.
Fault checkStreamBound(const ImageHeader& header, ImageType family, std::size_t fileSize);

// Every header check as the C interface makes them: the magic, the type byte (which picks the
// family), the family's header checks and the qp. checked is filled when there is no fault. The
// stream's least length is left to checkStreamBound, so that a probe needs the header alone.
Fault checkFile(std::span<const std::uint8_t> file, CheckedHeader& checked);

}  // namespace vexa::core
