// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/plane_packing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vexa {
namespace {

// Low bits are dropped, not rounded.
inline std::uint32_t packRGB565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
}

}  // namespace

void packPlanesTo565(const LossyContext& context, std::span<std::uint16_t> output) {
    // Pixels are packed in pairs into 32-bit words, the first pixel in the low half, a run of
    // words at a time into a local buffer: the output cannot alias it, so the loop vectorises.
    static_assert(std::endian::native == std::endian::little);
    constexpr std::size_t kWordsPerRun = 32;
    const std::uint8_t* r = context.planeR.data();
    const std::uint8_t* g = context.planeG.data();
    const std::uint8_t* b = context.planeB.data();
    std::array<std::uint32_t, kWordsPerRun> words;
    // planeSize is a multiple of 16 here, so runs end on whole pairs.
    for (std::size_t start = 0; start < context.planeSize; start += 2 * kWordsPerRun) {
        const std::size_t count = std::min(kWordsPerRun, (context.planeSize - start) / 2);
        for (std::size_t w = 0; w < count; ++w) {
            const std::size_t i = start + 2 * w;
            words[w] = packRGB565(r[i], g[i], b[i]) | packRGB565(r[i + 1], g[i + 1], b[i + 1])
                                                          << 16;
        }
        std::memcpy(&output[start], words.data(), count * sizeof(std::uint32_t));
    }
}

void packPlanesTo565Cropped(const LossyContext& context, std::span<std::uint16_t> output,
                            std::size_t rows) {
    packPlaneRowsTo565(context, 0, rows, output);
}

void packPlaneRowsTo565(const LossyContext& context, std::size_t firstRow, std::size_t rows,
                        std::span<std::uint16_t> output) {
    const std::size_t width = context.width;
    const std::size_t padColumns = context.paddedWidth - width;
    const std::uint8_t* r = context.planeR.data();
    const std::uint8_t* g = context.planeG.data();
    const std::uint8_t* b = context.planeB.data();
    std::size_t sample = firstRow * context.paddedWidth;
    std::size_t pixel = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < width; ++column, ++sample, ++pixel) {
            output[pixel] = static_cast<std::uint16_t>(packRGB565(r[sample], g[sample], b[sample]));
        }
        sample += padColumns;
    }
}

}  // namespace vexa
