// Decoding through the converter's own path, for tests and fuzzers that compare pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder/encoder.h"
#include "tool/bmp_output.h"
#include "vexa/decoder.h"

namespace vexa::test {

// What VexaToBmp would write, as RGB888 pixels top row first; width 0 when decoding fails.
inline RgbImage decodeToRGB(std::span<const std::uint8_t> file) {
    RgbImage image;
    const int type = getImageType(file);
    int width = 0;
    int height = 0;
    const auto decoded = decodeImage(file, type, &width, &height);
    if (!decoded) return image;
    const auto rgb = convertToRGB888(type, width, height,
                                     {decoded.get(), decodedImageSize(type, width, height)});
    if (!rgb) return image;
    image.width = width;
    image.height = height;
    image.rgb.assign(rgb.get(), rgb.get() + 3 * static_cast<std::size_t>(width) * height);
    return image;
}

}  // namespace vexa::test
