// The BMP file the converter must write for an image, put together from the library's own
// decoding and output functions, to compare with what separate converter processes wrote.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decoder/image_header.h"
#include "tool/bmp_output.h"
#include "vexa/decoder.h"

namespace vexa::test {

inline std::vector<std::uint8_t> expectedBMP(const std::vector<std::uint8_t>& file) {
    int width = 0;
    int height = 0;
    const int type = getImageType(file);
    const auto decoded = decodeImage(file, type, &width, &height);
    if (!decoded) return {};
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto rgb = convertToRGB888(type, width, height,
                                     {decoded.get(), decodedImageSize(type, width, height)});
    swapRedBlue(width, height, {rgb.get(), count * 3});
    const auto rows = flipAndPadRows(width, height, {rgb.get(), count * 3});
    std::array<std::uint8_t, kBMPHeaderSize> header{};
    setBMPHeader(width, height, rowRemainder(width), header);
    std::vector<std::uint8_t> bmp(header.begin(), header.end());
    bmp.insert(bmp.end(), rows.get(), rows.get() + paddedRowLength(width) * height);
    return bmp;
}

}  // namespace vexa::test
