// SPDX-License-Identifier: BSD-2-Clause
// Lossless codings: quantisation to the decoder's pixel values and the region coder of both
// families.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "encoder/encoder.h"

namespace vexa {

// Each channel reduced to the nearest value that the converter's widening gives back.
std::vector<std::uint16_t> quantiseToRGB565(const RgbImage& image);
std::vector<std::uint32_t> quantiseToRGB666(const RgbImage& image);

// Whole files. pixels holds width x height values, row-major; sides are at least 1.
// useTableB selects deltaTableB (tableSelect 2) instead of deltaTableA.
std::vector<std::uint8_t> encodeLossless16(std::span<const std::uint16_t> pixels, int width,
                                           int height, bool useTableB);
std::vector<std::uint8_t> encodeLossless18(std::span<const std::uint32_t> pixels, int width,
                                           int height);

}  // namespace vexa
