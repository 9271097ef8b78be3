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

// The null third entry makes bandLayoutFor pick kImage, so a caller that asks it for the layout
// never hands pixel words to this table.
BGRRowKernels scalarBGRRowKernels() {
    return {scalarFromRGB565, scalarFrom18RGB, nullptr};
}

// Pass the same kernels here and to bmpRowsOfBand, since the layout picked here decides how that
// call reads the band's bytes. Type 3 stays in bytes even where a word kernel exists.
BandLayout bandLayoutFor(const BGRRowKernels& kernels, int type) {
    return type == kType18Bit && kernels.fromWords18 != nullptr ? BandLayout::kWords18
                                                                : BandLayout::kImage;
}

BGRRowKernels chosenBGRRowKernels() {
    return core::simdAllowed() ? simdBGRRowKernels() : scalarBGRRowKernels();
}

namespace {

// Whether a band of rows of inRow bytes each fits in pixels, and its BMP rows in bmpRows.
bool bandFits(std::size_t inRow, std::size_t outRow, std::size_t rows,
              std::span<const std::uint8_t> pixels, std::span<std::uint8_t> bmpRows) {
    // Each product is empty on overflow, so a huge row count is refused instead of wrapping to a
    // small size that would seem to fit.
    const auto inBytes = checkedProduct(inRow, rows);
    const auto outBytes = checkedProduct(outRow, rows);
    return inBytes && outBytes && pixels.size() >= *inBytes && bmpRows.size() >= *outBytes;
}

// Stores each row by rowInto(r, out), the band's last row first, and zeroes its padding.
template <class RowInto>
void storeFlippedAndPadded(std::size_t columns, std::size_t outRow, std::size_t rows,
                           std::uint8_t* bmpRows, RowInto&& rowInto) {
    for (std::size_t r = 0; r < rows; ++r) {
        // With rows = 3, row 0 lands at 2 * outRow and row 2 at 0.
        std::uint8_t* out = bmpRows + (rows - 1 - r) * outRow;
        rowInto(r, out);
        // At 5 columns the pixels take 15 bytes of a 16-byte row, leaving one to zero. outRow must
        // be at least 3 * columns, or the length would wrap.
        std::memset(out + 3 * columns, 0, outRow - 3 * columns);
    }
}

}  // namespace

// Every check precedes the first store, which is what leaves bmpRows untouched on false. Zero rows
// succeed and store nothing.
bool bmpRowsOfBand(const BGRRowKernels& kernels, int type, int width, std::size_t rows,
                   std::span<const std::uint8_t> pixels, std::span<std::uint8_t> bmpRows,
                   BandLayout layout) {
    // Must precede the cast to size_t, which would turn a negative width into a huge one.
    if (width < 0) return false;
    const bool rgb565 = type == kType16Bit;
    if (!rgb565 && type != kType18Bit && type != kTypeOldEncoder) return false;
    const auto columns = static_cast<std::size_t>(width);
    const std::size_t outRow = paddedRowLength(width);
    // RGB565 has no word form, so type 1 takes the byte path below whatever layout is given.
    if (layout == BandLayout::kWords18 && !rgb565) {
        const std::size_t inRow = columns * sizeof(std::uint32_t);
        // The kernel reads through a uint32_t pointer, so the band must start on that type's
        // alignment.
        if (kernels.fromWords18 == nullptr || !bandFits(inRow, outRow, rows, pixels, bmpRows) ||
            reinterpret_cast<std::uintptr_t>(pixels.data()) % alignof(std::uint32_t) != 0) {
            return false;
        }
        const auto* words = reinterpret_cast<const std::uint32_t*>(pixels.data());
        storeFlippedAndPadded(columns, outRow, rows, bmpRows.data(),
                              [&](std::size_t r, std::uint8_t* out) {
                                  kernels.fromWords18(words + r * columns, columns, out);
                              });
        return true;
    }
    // Decoded rows follow each other without padding: 5 pixels take 10 or 15 bytes.
    const std::size_t inRow = columns * (rgb565 ? 2 : 3);
    if (!bandFits(inRow, outRow, rows, pixels, bmpRows)) return false;
    const BGRRowKernel kernel = rgb565 ? kernels.fromRGB565 : kernels.from18RGB;
    storeFlippedAndPadded(
        columns, outRow, rows, bmpRows.data(),
        [&](std::size_t r, std::uint8_t* out) { kernel(pixels.data() + r * inRow, columns, out); });
    return true;
}

}  // namespace vexa
