// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossless18/lossless18.h"

#include <algorithm>

#include "decoder/common/bit_reader.h"
#include "decoder/common/region_walk.h"
#include "decoder/image_header.h"
#include "decoder/lossless18/lossless18_family.h"

namespace vexa::core {
namespace {

Fault truncatedAt(const BandFault& where, std::size_t fileSize, int y0) {
    return {.reason = Reason::kTruncated,
            .site = FaultSite::kBitstream,
            .offset = fileSize,
            .blockX = static_cast<std::int32_t>(where.x0 / 4),
            .blockY = y0 / 4};
}

// The rows that a band's predictors can reach: the band's four and the two above it (up-left at
// column 0 reads the last pixel of the row two above).
constexpr int kRowsAbove = 2;
constexpr int kWindowRows = kRowsAbove + 4;

}  // namespace

LosslessResult decodeLossless18Words(std::span<const std::uint8_t> file, int width, int height,
                                     std::span<std::uint32_t> words) {
    Lossless18Family family;
    BitReader reader(file, kHeaderSize18);
    LosslessResult result;
    forEachBand(height, [&](int y0, int bandHeight) {
        if (result.fault) return;
        const auto where = decodeBandChecked(family, reader, words.data(), width, y0, bandHeight);
        if (where) {
            result.fault = truncatedAt(*where, file.size(), y0);
        } else {
            result.rowsDone = y0 + bandHeight;
        }
    });
    if (!result.fault) {
        rotatePixelWords18(
            words.first(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)));
    }
    result.bitstreamEnd = reader.endOffset();
    return result;
}

std::size_t lossless18WindowBytes(std::size_t width) {
    return width * kWindowRows * sizeof(std::uint32_t);
}

// Rows of the window that are not decoded yet are zero and the rows above the first band are
// zero, which is what the whole-image walk reads there.
LosslessResult decodeLossless18Packed(std::span<const std::uint8_t> file, int width, int height,
                                      std::span<std::uint8_t> bytes, const Allocator& allocator,
                                      bool clearUnusedBits) {
    LosslessResult result;
    const auto rowWords = static_cast<std::size_t>(width);
    const Scratch<std::uint32_t> window(allocator, rowWords * kWindowRows);
    if (!window) {
        result.fault = {.reason = Reason::kNoMemory,
                        .site = FaultSite::kMemory,
                        .value = static_cast<std::int64_t>(lossless18WindowBytes(rowWords))};
        return result;
    }
    std::uint32_t* const bandRows = window.data() + kRowsAbove * rowWords;
    Lossless18Family family;
    BitReader reader(file, kHeaderSize18);
    forEachBand(height, [&](int y0, int bandHeight) {
        if (result.fault) return;
        const auto where =
            decodeBandChecked(family, reader, window.data(), width, kRowsAbove, bandHeight);
        if (where) {
            result.fault = truncatedAt(*where, file.size(), y0);
            return;
        }
        const std::size_t bandWords = rowWords * static_cast<std::size_t>(bandHeight);
        packPixelWords18RGB(
            {bandRows, bandWords},
            bytes.subspan(rowWords * static_cast<std::size_t>(y0) * 3, bandWords * 3),
            clearUnusedBits);
        result.rowsDone = y0 + bandHeight;
        if (height - y0 > 4) {
            std::copy_n(bandRows + (4 - kRowsAbove) * rowWords, kRowsAbove * rowWords,
                        window.data());
            std::fill_n(bandRows, 4 * rowWords, 0u);
        }
    });
    result.bitstreamEnd = reader.endOffset();
    return result;
}

}  // namespace vexa::core
