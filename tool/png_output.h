// SPDX-License-Identifier: BSD-2-Clause
// PNG writing through libspng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/rgb_rows.h"

namespace vexa {

inline constexpr int kDefaultPngLevel = 1;  // fast; the sizes of higher levels differ little

// The whole PNG file of the pixels at a zlib level 0..9, or empty with a reason in *error.
std::vector<std::uint8_t> encodePNG(const RgbRows& image, int level, std::string* error);

}  // namespace vexa
