// SPDX-License-Identifier: BSD-2-Clause
// Lossy coding of the 16-bit family: three 8-bit planes in 4x4 blocks, each block predicted and
// corrected by a quantised 4x4 integer transform, with rate-distortion choices throughout.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/encoder.h"

namespace vexa {

struct LossyEncoding {
    std::vector<std::uint8_t> file;
    // The decoder's planes after the last block, cropped to the image: RGB888 samples before the
    // packing to RGB565 truncates them.
    std::vector<std::uint8_t> reconstruction;
};

// image must be encodable (see encodeImage) and qp within 0..51.
LossyEncoding encodeLossy(const RgbImage& image, int qp);

}  // namespace vexa
