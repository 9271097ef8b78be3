// The region walk shared by the lossless decoders of both families.
//
// The image is cut into 4 x 4 blocks, with right-edge, bottom-edge and corner regions where a side
// is not a multiple of 4. Regions are taken in the order the bitstream holds them: each band of
// block rows left to right with its right-edge region last, then the bottom band with the corner
// region last. Every predictor and fill source is found by index arithmetic on the row-major
// output, so an element not decoded yet reads as the 0 it was allocated with, and column 0 wraps to
// the end of an earlier row. Sources before the start of the array read as 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/lossless16/bit_reader.h"
#include "decoder/lossless16/pixel_code.h"

namespace vexa {

enum BlockMode : std::uint32_t { kPredictLeft = 0, kPredictUp = 1, kPredictUpLeft = 2, kFill = 3 };

struct Region {
    std::ptrdiff_t x0;
    std::ptrdiff_t y0;
    int width;
    int height;
};

// AtTopEdge marks regions in image row 0, the only ones whose sources can lie before the array;
// the others need no test.
template <bool AtTopEdge, class Pixel>
Pixel sourceAt(const Pixel* out, std::ptrdiff_t index) {
    if constexpr (AtTopEdge) {
        if (index < 0) return 0;
    }
    return out[index];
}

template <class Family, bool AtTopEdge>
void decodeRegion(Family& family, BitReader& reader, typename Family::Pixel* out,
                  std::ptrdiff_t stride, Region region) {
    using Pixel = typename Family::Pixel;
    reader.ensure(2);
    const std::uint32_t mode = reader.read(2);
    const std::ptrdiff_t rowStart = region.y0 * stride + region.x0;
    if (mode == kFill) {
        for (int r = 0; r < region.height; ++r) {
            Pixel* row = out + rowStart + r * stride;
            const Pixel value = sourceAt<AtTopEdge>(out, rowStart + r * stride - 1);
            for (int j = 0; j < region.width; ++j) row[j] = value;
        }
        return;
    }
    const std::ptrdiff_t offset = mode == kPredictLeft ? -1
                                  : mode == kPredictUp ? -stride
                                                       : -stride - 1;
    for (int r = 0; r < region.height; ++r) {
        const std::ptrdiff_t row = rowStart + r * stride;
        for (int j = 0; j < region.width; ++j) {
            const Pixel predictor = sourceAt<AtTopEdge>(out, row + j + offset);
            out[row + j] = decodePixel(family, reader, predictor);
        }
    }
}

template <class Family>
void decodeRegionAnywhere(Family& family, BitReader& reader, typename Family::Pixel* out,
                          std::ptrdiff_t stride, Region region) {
    if (region.y0 == 0) {
        decodeRegion<Family, true>(family, reader, out, stride, region);
    } else {
        decodeRegion<Family, false>(family, reader, out, stride, region);
    }
}

// Decodes every region of a width x height image into out (width * height zero-filled pixels).
// Returns false as soon as a band of rows has consumed bits past the end of the file or the family
// reports a failed escape.
template <class Family>
bool walkRegions(Family& family, BitReader& reader, typename Family::Pixel* out, int width,
                 int height) {
    const int rightWidth = width % 4;
    const int bottomHeight = height % 4;
    const int alignedWidth = width - rightWidth;
    const int alignedHeight = height - bottomHeight;
    const auto intact = [&] { return reader.consumedWithinInput() && !family.failed(); };

    for (int y0 = 0; y0 < alignedHeight; y0 += 4) {
        for (int x0 = 0; x0 < alignedWidth; x0 += 4) {
            decodeRegionAnywhere(family, reader, out, width, {x0, y0, 4, 4});
        }
        if (rightWidth > 0) {
            decodeRegionAnywhere(family, reader, out, width, {alignedWidth, y0, rightWidth, 4});
        }
        if (!intact()) return false;
    }
    if (bottomHeight > 0) {
        for (int x0 = 0; x0 < alignedWidth; x0 += 4) {
            decodeRegionAnywhere(family, reader, out, width, {x0, alignedHeight, 4, bottomHeight});
        }
        if (rightWidth > 0) {
            decodeRegionAnywhere(family, reader, out, width,
                                 {alignedWidth, alignedHeight, rightWidth, bottomHeight});
        }
    }
    return intact();
}

}  // namespace vexa
