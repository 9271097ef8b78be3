// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/stream_bounds.h"

namespace vexa {
namespace {

std::size_t blocksAlong(std::int16_t side) {
    return (static_cast<std::size_t>(side) + 3) / 4;
}

}  // namespace

std::size_t minimumStreamBits(const ImageHeader& header, ImageType family) {
    if (header.width <= 0 || header.height <= 0) return 0;
    // Sides are at most 32767, so these products stay far below the range of size_t.
    const std::size_t columns = blocksAlong(header.width);
    const std::size_t rows = blocksAlong(header.height);
    if (family == kType16Bit && header.lossyFlag != 0) {
        return columns * kMinBitsPerFirstRowLossyBlock +
               (rows - 1) * columns * kMinBitsPerLossyBlock;
    }
    return columns * rows * kMinBitsPerRegion;
}

bool streamCanHold(const ImageHeader& header, ImageType family, std::size_t fileSize) {
    const std::size_t headerSize = family == kType18Bit ? kHeaderSize18 : kHeaderSize16;
    if (fileSize < headerSize) return false;
    // Compared in whole bytes, so that the file's length is never multiplied.
    const std::size_t neededBytes = (minimumStreamBits(header, family) + 7) / 8;
    return neededBytes <= fileSize - headerSize;
}

}  // namespace vexa
