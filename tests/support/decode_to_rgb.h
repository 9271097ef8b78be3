// SPDX-License-Identifier: BSD-2-Clause
// Decoding through the converter's own path, for tests and fuzzers that compare pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder/encoder.h"
#include "tool/bmp_chain.h"
#include "vexa/decoder.h"

namespace vexa::test {

// What VexaToBmp would write, as RGB888 pixels top row first; width 0 when decoding fails.
inline RgbImage decodeToRGB(std::span<const std::uint8_t> file) {
    RgbImage image;
    const DecodedFile decoded = decodeFile(file);
    if (!decoded.pixels) return image;
    const auto rgb = widenToRGB888(decoded);
    if (!rgb) return image;
    image.width = decoded.width;
    image.height = decoded.height;
    image.rgb.assign(rgb.get(), rgb.get() + 3 * decoded.pixelCount());
    return image;
}

}  // namespace vexa::test
