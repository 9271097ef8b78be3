// SPDX-License-Identifier: BSD-2-Clause
// The lossless walk through a window of six rows instead of the whole image: the band being
// decoded and the two rows above it, which is all its predictors reach (up-left at column 0 reads
// the last pixel of the row two above). The rows above the first band are zero, and so is every
// element of the band that is read before it is decoded, which is what the whole-image walk reads
// there.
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

// Clears what a band's regions read before they decode it, in rows that may hold anything (the
// band before, in a window). Every other source is decoded by then: up lies in an earlier row, and
// left, fill and up-left at a column above 0 lie in the region itself or the one before it. Only
// column 0 wraps, to the last pixel of band rows 0 to 2 (left and fill of rows 1 to 3, up-left of
// rows 2 and 3; rows 0 and 1 wrap into the rows above), which the band's last region decodes. Where
// the band is a single region those pixels are decoded before they are read, and clearing them
// first changes nothing.
template <class Pixel>
void clearSourcesReadBeforeDecoded(Pixel* bandRows, std::size_t rowPixels, int bandHeight) {
    for (int row = 1; row < bandHeight; ++row) {
        bandRows[static_cast<std::size_t>(row) * rowPixels - 1] = 0;
    }
}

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
        clearSourcesReadBeforeDecoded(bandRows, rowPixels, bandHeight);
        const auto where =
            decodeBandChecked(family, reader, window, width, kWindowRowsAbove, bandHeight);
        if (where) return WindowFault{*where, y0};
        onBand(y0, bandHeight, static_cast<const typename Family::Pixel*>(bandRows));
        rowsDone = y0 + bandHeight;
        if (height - y0 > kBandRows) {
            std::copy_n(bandRows + (kBandRows - kWindowRowsAbove) * rowPixels,
                        kWindowRowsAbove * rowPixels, window);
        }
    }
    return std::nullopt;
}

}  // namespace vexa
