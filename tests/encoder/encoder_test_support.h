// SPDX-License-Identifier: BSD-2-Clause
// Shared helpers of the encoder tests: decoding through the converter's own path, and images.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "decoder/image_header.h"
#include "encoder/encoder.h"
#include "tests/support/decode_to_rgb.h"
#include "vexa/decoder.h"

namespace vexa::test {

// Pixels with the structure that exercises every code: runs of repeats, small steps that the delta
// tables hold, and jumps that only an escape reaches.
inline RgbImage structuredImage(int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    RgbImage image{width, height, std::vector<std::uint8_t>(3u * width * height)};
    std::uint8_t last[3] = {0, 0, 0};
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
        const std::uint32_t kind = random() % 4;
        for (int c = 0; c < 3; ++c) {
            if (kind == 1) last[c] = static_cast<std::uint8_t>(last[c] + random() % 9 - 4);
            if (kind == 2) last[c] = static_cast<std::uint8_t>(random());
            image.rgb[i + c] = last[c];
        }
    }
    return image;
}

// What the converter's widening returns for quantised channels: each value cut to its top bits.
inline RgbImage truncatedTo(const RgbImage& image, int redBits, int greenBits, int blueBits) {
    RgbImage out = image;
    const int bits[3] = {redBits, greenBits, blueBits};
    for (std::size_t i = 0; i < out.rgb.size(); ++i) {
        const int shift = 8 - bits[i % 3];
        out.rgb[i] = static_cast<std::uint8_t>(out.rgb[i] >> shift << shift);
    }
    return out;
}

// PSNR over 8-bit RGB; infinite for equal pixels.
inline double psnrBetween(const RgbImage& a, const RgbImage& b) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const int d = a.rgb[i] - b.rgb[i];
        sum += static_cast<std::uint64_t>(d * d);
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    return 10 *
           std::log10(255.0 * 255.0 * static_cast<double>(a.rgb.size()) / static_cast<double>(sum));
}

inline bool samePixels(const RgbImage& a, const RgbImage& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

}  // namespace vexa::test
