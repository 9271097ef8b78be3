// SPDX-License-Identifier: BSD-2-Clause
// The BMP file the converter must write for an image, put together from the library's own
// decoding and output functions, to compare with what separate converter processes wrote.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decoder/image_header.h"
#include "tool/bmp_chain.h"
#include "tool/bmp_output.h"
#include "vexa/decoder.h"

namespace vexa::test {

inline std::vector<std::uint8_t> expectedBMP(const std::vector<std::uint8_t>& file) {
    const ConvertedFile converted = convertToBMPRows(file);
    if (!converted.rows) return {};
    const int width = converted.decoded.width;
    const int height = converted.decoded.height;
    const auto& rows = converted.rows;
    std::array<std::uint8_t, kBMPHeaderSize> header{};
    setBMPHeader(width, height, rowRemainder(width), header);
    std::vector<std::uint8_t> bmp(header.begin(), header.end());
    bmp.insert(bmp.end(), rows.get(), rows.get() + paddedRowLength(width) * height);
    return bmp;
}

}  // namespace vexa::test
