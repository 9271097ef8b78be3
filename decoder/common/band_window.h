// SPDX-License-Identifier: BSD-2-Clause
// The lossless walk through a window of six rows instead of the whole image: the band being
// decoded and the two rows above it, which is all its predictors reach (up-left at column 0 reads
// the last pixel of the row two above). Rows of the window not decoded yet are zero and the rows
// above the first band are zero, which is what the whole-image walk reads there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "decoder/common/region_walk.h"

namespace vexa {

inline constexpr int kWindowRowsAbove = 2;
inline constexpr int kWindowRows = kWindowRowsAbove + kBandRows;

struct WindowFault {
    BandFault where;
    int y0 = 0;  // the first row of the band that failed
};

// Decodes band after band into window (kWindowRows * width zero-filled pixels), calling
// onBand(y0, bandHeight, first pixel of the band) after each; stops at the first band that fails.
// rowsDone counts the rows of the bands handed on.
template <class Family, class OnBand>
std::optional<WindowFault> decodeThroughWindow(Family& family, BitReader& reader, int width,
                                               int height, typename Family::Pixel* window,
                                               int& rowsDone, OnBand&& onBand) {
    const auto rowPixels = static_cast<std::size_t>(width);
    typename Family::Pixel* const bandRows = window + kWindowRowsAbove * rowPixels;
    for (int y0 = 0; y0 < height; y0 += kBandRows) {
        const int bandHeight = std::min(kBandRows, height - y0);
        const auto where =
            decodeBandChecked(family, reader, window, width, kWindowRowsAbove, bandHeight);
        if (where) return WindowFault{*where, y0};
        onBand(y0, bandHeight, static_cast<const typename Family::Pixel*>(bandRows));
        rowsDone = y0 + bandHeight;
        if (height - y0 > kBandRows) {
            std::copy_n(bandRows + (kBandRows - kWindowRowsAbove) * rowPixels,
                        kWindowRowsAbove * rowPixels, window);
            std::fill_n(bandRows, kBandRows * rowPixels, typename Family::Pixel{0});
        }
    }
    return std::nullopt;
}

}  // namespace vexa
