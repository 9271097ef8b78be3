#include "decoder/lossless18/lossless18.h"

#include <algorithm>

#include "decoder/image_header.h"
#include "decoder/lossless16/bit_reader.h"
#include "decoder/lossless16/region_walk.h"
#include "decoder/lossless18/lossless18_family.h"
#include "decoder/memory.h"

namespace vexa {
namespace {

int decodeLossless18Regions(std::span<const std::uint8_t> file, std::span<std::uint32_t> output,
                            int rightWidth, int bottomHeight) {
    const ImageHeader header = readImageHeader(file);
    const int width = header.width;
    const int height = header.height;
    if (width < 0 || height < 0 || rightWidth != width % 4 || bottomHeight != height % 4) return -1;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (output.size() < count) return -1;
    if (count == 0) return 0;

    Lossless18Family family;
    BitReader reader(file, kHeaderSize18);
    if (!walkRegions(family, reader, output.data(), width, height)) return -1;
    rotatePixelWords18(output.first(count));
    return 0;
}

// The rows that a band's predictors can reach: the band's four and the two above it (up-left at
// column 0 reads the last pixel of the row two above).
constexpr int kRowsAbove = 2;
constexpr int kWindowRows = kRowsAbove + 4;

// Decodes band by band into a window of rows and packs each finished band into 18RGB bytes, so the
// words of the whole image never exist. Rows of the window that are not decoded yet are zero and
// the rows above the first band are zero, which is what the whole-image walk reads there.
int decodeLossless18Windowed(std::span<const std::uint8_t> file, std::span<std::uint8_t> output) {
    const ImageHeader header = readImageHeader(file);
    const int width = header.width;
    const int height = header.height;
    if (width <= 0 || height <= 0) return -1;
    const auto rowWords = static_cast<std::size_t>(width);
    const auto count = checkedProduct(rowWords, static_cast<std::size_t>(height));
    if (!count || output.size() / 3 < *count) return -1;
    const auto window = allocateZeroed<std::uint32_t>(rowWords * kWindowRows);
    if (!window) return -1;

    std::uint32_t* const bandRows = window.get() + kRowsAbove * rowWords;
    Lossless18Family family;
    BitReader reader(file, kHeaderSize18);
    for (int y0 = 0; y0 < height; y0 += 4) {
        const int bandHeight = std::min(4, height - y0);
        decodeBand(family, reader, window.get(), width, kRowsAbove, bandHeight);
        if (!streamIntact(family, reader)) return -1;
        const std::size_t bandWords = rowWords * static_cast<std::size_t>(bandHeight);
        packPixelWords18RGB(
            {bandRows, bandWords},
            output.subspan(rowWords * static_cast<std::size_t>(y0) * 3, bandWords * 3));
        if (height - y0 > 4) {
            std::copy_n(bandRows + (4 - kRowsAbove) * rowWords, kRowsAbove * rowWords,
                        window.get());
            std::fill_n(bandRows, 4 * rowWords, 0u);
        }
    }
    return 0;
}

}  // namespace

int decodeLossless18Packed(std::span<const std::uint8_t> file, std::span<std::uint8_t> output) {
    return decodeLossless18Windowed(file, output);
}

int decodeLossless18(std::span<const std::uint8_t> file, std::span<std::uint32_t> output) {
    return decodeLossless18Regions(file, output, 0, 0);
}

int decodeLossless18Edges(std::span<const std::uint8_t> file, std::span<std::uint32_t> output,
                          int rightWidth, int bottomHeight) {
    return decodeLossless18Regions(file, output, rightWidth, bottomHeight);
}

}  // namespace vexa
