// SPDX-License-Identifier: BSD-2-Clause
// The order in which the lossless bitstreams hold their regions, for the decoders and the encoder.
//
// The image is cut into bands of four rows (the last band may be shorter). Each band holds its
// 4-wide regions left to right, then its right-edge region when the width is not a multiple of 4.
// So the bottom band ends with the corner region.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vexa {

// The 2-bit code that starts every region: where its predictors lie, or a fill.
enum BlockMode : std::uint32_t { kPredictLeft = 0, kPredictUp = 1, kPredictUpLeft = 2, kFill = 3 };

struct Region {
    std::ptrdiff_t x0;
    std::ptrdiff_t y0;
    int width;
    int height;
};

inline constexpr int kBandRows = 4;

// Calls visit(y0, bandHeight) for every band, top to bottom.
template <class Visit>
void forEachBand(int height, Visit&& visit) {
    for (int y0 = 0; y0 < height; y0 += kBandRows) visit(y0, std::min(kBandRows, height - y0));
}

// Calls visit(region) for the regions of the band of rows y0 .. y0 + bandHeight - 1 of an image
// width pixels wide, in bitstream order.
template <class Visit>
void forEachRegionInBand(int width, std::ptrdiff_t y0, int bandHeight, Visit&& visit) {
    const int rightWidth = width % 4;
    const int alignedWidth = width - rightWidth;
    for (int x0 = 0; x0 < alignedWidth; x0 += 4) visit(Region{x0, y0, 4, bandHeight});
    if (rightWidth > 0) visit(Region{alignedWidth, y0, rightWidth, bandHeight});
}

// Every region of the image, in bitstream order.
template <class Visit>
void forEachRegion(int width, int height, Visit&& visit) {
    forEachBand(height,
                [&](int y0, int bandHeight) { forEachRegionInBand(width, y0, bandHeight, visit); });
}

}  // namespace vexa
