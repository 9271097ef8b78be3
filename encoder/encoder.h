// SPDX-License-Identifier: BSD-2-Clause
// Vexa encoder library: RGB pixels in, a whole .vxi file out, for each of the three codings.
//
// The lossy coding reconstructs every block with the decoder's own functions, each encoding with a
// context of its own, so any number of images encode at once.
#pragma once

#include <cstdint>
#include <vector>

namespace vexa {

// RGB888, top row first, 3 * width * height bytes.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

enum class EncodeMode { kLossless16, kLossless18, kLossy };
enum class TableChoice { kAutomatic, kA, kB };

struct EncodeOptions {
    EncodeMode mode = EncodeMode::kLossless16;
    int qp = 24;                                  // lossy only, 0..51
    TableChoice table = TableChoice::kAutomatic;  // lossless16 only; automatic keeps the smaller
};

// Largest side the header's signed 16-bit fields hold.
inline constexpr int kMaxImageSide = 32767;

// The whole .vxi file, or an empty vector when the image or the options are out of range (sides
// 1..kMaxImageSide, rgb holding exactly 3 * width * height bytes, qp 0..51).
std::vector<std::uint8_t> encodeImage(const RgbImage& image, const EncodeOptions& options);

}  // namespace vexa
