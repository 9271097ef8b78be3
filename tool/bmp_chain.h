// SPDX-License-Identifier: BSD-2-Clause
// The converter's chain from a Vexa file to the rows of its BMP file: decode, widen to RGB888,
// swap red and blue, flip and pad the rows. The converter, the tests, the fuzzers and the
// benchmarks all take their pixels from here, so that they see what VexaToBmp writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/memory.h"

namespace vexa {

// A decoded file in its family's layout (type 1: RGB565 values, type 2: 18RGB pixels).
struct DecodedFile {
    OwnedBuffer<std::uint8_t> pixels;  // null when decoding failed
    int type = 0;
    int width = 0;
    int height = 0;

    std::size_t pixelCount() const;
    std::span<const std::uint8_t> bytes() const;  // the decoded buffer with its length
};

// decodeImage with the type of the file's header.
DecodedFile decodeFile(std::span<const std::uint8_t> file);

// The decoded pixels widened to RGB888, top row first; null when memory runs out.
OwnedBuffer<std::uint8_t> widenToRGB888(const DecodedFile& decoded);

// The BMP rows of RGB888 pixels (width * height * 3 bytes, swapped to BGR in place): bottom row
// first, padded; null when the pixels are too few or memory runs out.
OwnedBuffer<std::uint8_t> bmpRowsOf(int width, int height, std::span<std::uint8_t> rgb);

struct ConvertedFile {
    DecodedFile decoded;
    OwnedBuffer<std::uint8_t> rows;  // paddedRowLength(width) * height bytes
    int result = 0;                  // kConverted, kDecodeFailed or kPixelConversionFailed
};

// The whole chain.
ConvertedFile convertToBMPRows(std::span<const std::uint8_t> file);

}  // namespace vexa
