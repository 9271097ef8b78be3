// SPDX-License-Identifier: BSD-2-Clause
#include "tool/bgr_rows.h"

#include <cstring>

#include "decoder/core/simd_choice.h"
#include "decoder/image_header.h"
#include "decoder/memory.h"
#include "tool/bmp_output.h"

namespace vexa {
namespace {

void scalarFromRGB565(const std::uint8_t* pixels, std::size_t width, std::uint8_t* bgr) {
    for (std::size_t x = 0; x < width; ++x) rgb565ToBGR(pixels + 2 * x, bgr + 3 * x);
}

void scalarFrom18RGB(const std::uint8_t* pixels, std::size_t width, std::uint8_t* bgr) {
    for (std::size_t x = 0; x < width; ++x) pixel18RGBToBGR(pixels + 3 * x, bgr + 3 * x);
}

}  // namespace

BGRRowKernels scalarBGRRowKernels() {
    return {scalarFromRGB565, scalarFrom18RGB};
}

BGRRowKernels chosenBGRRowKernels() {
    return core::simdAllowed() ? simdBGRRowKernels() : scalarBGRRowKernels();
}

bool bmpRowsOfBand(const BGRRowKernels& kernels, int type, int width, std::size_t rows,
                   std::span<const std::uint8_t> pixels, std::span<std::uint8_t> bmpRows) {
    if (width < 0) return false;
    const bool rgb565 = type == kType16Bit;
    if (!rgb565 && type != kType18Bit && type != kTypeOldEncoder) return false;
    const auto columns = static_cast<std::size_t>(width);
    const std::size_t inRow = columns * (rgb565 ? 2 : 3);
    const std::size_t outRow = paddedRowLength(width);
    const auto inBytes = checkedProduct(inRow, rows);
    const auto outBytes = checkedProduct(outRow, rows);
    if (!inBytes || !outBytes || pixels.size() < *inBytes || bmpRows.size() < *outBytes) {
        return false;
    }
    const BGRRowKernel kernel = rgb565 ? kernels.fromRGB565 : kernels.from18RGB;
    for (std::size_t r = 0; r < rows; ++r) {
        std::uint8_t* out = bmpRows.data() + (rows - 1 - r) * outRow;
        kernel(pixels.data() + r * inRow, columns, out);
        std::memset(out + 3 * columns, 0, outRow - 3 * columns);
    }
    return true;
}

}  // namespace vexa
