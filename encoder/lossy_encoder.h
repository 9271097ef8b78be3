// SPDX-License-Identifier: BSD-2-Clause
// Lossy coding of the 16-bit family: three 8-bit planes in 4x4 blocks, each block predicted and
// corrected by a quantised 4x4 integer transform, with rate-distortion choices throughout.
//
// Only a window of block rows of the planes is held, so memory beyond the image and the file stays
// small. Big pictures are coded by several threads in a wavefront over block rows: a row's first
// block predicts from the line above only, so a row can start once the row above is two blocks
// ahead. The file does not depend on the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "encoder/encoder.h"

namespace vexa {

struct LossyOptions {
    int qp = 24;
    unsigned threads = 0;                  // 0: one, or one per core for big pictures
    bool keepReconstruction = false;       // fill LossyEncoding::reconstruction
    std::function<void(double)> progress;  // the fraction done, called from any thread in turn
};

struct LossyEncoding {
    std::vector<std::uint8_t> file;
    // When asked for: the decoder's planes after the last block, cropped to the image, RGB888
    // samples before the packing to RGB565 truncates them.
    std::vector<std::uint8_t> reconstruction;
    // Over the 8-bit RGB that the decoder shows (each plane truncated to 5, 6, 5 bits) against the
    // image's pixels.
    std::uint64_t squaredError = 0;
};

// image must be encodable (see encodeImage) and qp within 0..51.
LossyEncoding encodeLossy(const RgbImage& image, const LossyOptions& options);

// The same with the reconstruction kept, on one thread.
inline LossyEncoding encodeLossy(const RgbImage& image, int qp) {
    return encodeLossy(image, LossyOptions{qp, 1, true, {}});
}

// Pictures from this many pixels on count as big.
inline constexpr std::size_t kBigPicturePixels = 2'000'000;

}  // namespace vexa
