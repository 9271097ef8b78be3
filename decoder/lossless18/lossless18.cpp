// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossless18/lossless18.h"

#include <algorithm>

#include "decoder/common/band_window.h"
#include "decoder/common/bit_reader.h"
#include "decoder/image_header.h"
#include "decoder/lossless18/lossless18_family.h"

namespace vexa::core {
namespace {

// Decodes the 18-bit lossless stream band by band, either into a full image of words or through a
// small window whose bands go to a callback. The full-image form rotates its words after the last
// band; the windowed forms share one template and differ in whether they pack each band into
// 3-byte pixels or pass the words on. Prediction works on unrotated words throughout, so rotation
// happens after it or in the packing copy. Running past the end of the file is the one decoding
// fault, and the windowed forms can also fail for lack of memory.
Fault truncatedAt(const BandFault& where, std::size_t fileSize, int y0) {
    return {.reason = Reason::kTruncated,
            .site = FaultSite::kBitstream,
            .offset = fileSize,
            .blockX = static_cast<std::int32_t>(where.x0 / 4),
            .blockY = y0 / 4};
}

}  // namespace

LosslessResult decodeLossless18Words(std::span<const std::uint8_t> file, int width, int height,
                                     std::span<std::uint32_t> words) {
    Lossless18Family family;
    BitReader reader(file, kHeaderSize18);
    LosslessResult result;
    forEachBand(height, [&](int y0, int bandHeight) {
        // A fault does not end the walk over the bands, so later calls must do nothing, or they
        // would decode from a spent reader and overwrite the fault.
        if (result.fault) return;
        const auto where = decodeBandChecked(family, reader, words.data(), width, y0, bandHeight);
        if (where) {
            result.fault = truncatedAt(*where, file.size(), y0);
        } else {
            result.rowsDone = y0 + bandHeight;
        }
    });
    // Rotation waits for the last band because later rows predict from earlier words as they were
    // summed; the word 1, for instance, becomes 0x10000. After a fault the words stay unrotated.
    if (!result.fault) {
        // The span may be longer than the image, so only its first width * height words are
        // rotated.
        rotatePixelWords18(
            words.first(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)));
    }
    result.bitstreamEnd = reader.endOffset();
    return result;
}

std::size_t lossless18WindowBytes(std::size_t width) {
    // A width of 100 gives 100 * 6 * 4 = 2400 bytes. The windowed decoder reports this same figure
    // when the allocation fails, so the two must stay in step.
    return width * kWindowRows * sizeof(std::uint32_t);
}

namespace {

// Decodes through the window, calling onBand(y0, bandHeight, words) with each band's words.
template <class OnBand>
LosslessResult decodeLossless18Windowed(std::span<const std::uint8_t> file, int width, int height,
                                        const Allocator& allocator, OnBand&& onBand) {
    LosslessResult result;
    const auto rowWords = static_cast<std::size_t>(width);
    const Scratch<std::uint32_t> window(allocator, rowWords * kWindowRows);
    // Without a window the decode ends before a bit is read or onBand is called.
    if (!window) {
        result.fault = noMemory(lossless18WindowBytes(rowWords));
        return result;
    }
    Lossless18Family family;
    BitReader reader(file, kHeaderSize18);
    const auto fault = decodeThroughWindow(
        family, reader, width, height, window.data(), result.rowsDone,
        [&](int y0, int bandHeight, const std::uint32_t* words) {
            // The span covers just the rows of this band, so a short last band gives fewer words.
            // They are still unrotated, and onBand must not change them, as the next band may
            // predict from them.
            onBand(y0, bandHeight,
                   std::span(words, rowWords * static_cast<std::size_t>(bandHeight)));
        });
    if (fault) result.fault = truncatedAt(fault->where, file.size(), fault->y0);
    result.bitstreamEnd = reader.endOffset();
    return result;
}

}  // namespace

LosslessResult decodeLossless18Packed(std::span<const std::uint8_t> file, int width, int height,
                                      std::span<std::uint8_t> bytes, const Allocator& allocator,
                                      bool clearUnusedBits) {
    const auto rowBytes = 3 * static_cast<std::size_t>(width);
    // The kernel is chosen once, ahead of the bands, so a whole image is packed by the same one.
    const PackKernel pack = chosenPackKernel();
    return decodeLossless18Windowed(
        file, width, height, allocator, [&](int y0, int, std::span<const std::uint32_t> words) {
            // Each band lands at its final place: with width 10, y0 4 and 4 rows, it fills 120
            // bytes from offset 120. The kernel rotates as it packs, so no separate pass follows,
            // and bands finished before a fault stay in bytes.
            pack(words, bytes.subspan(rowBytes * static_cast<std::size_t>(y0), 3 * words.size()),
                 clearUnusedBits);
        });
}

LosslessResult decodeLossless18Bands(std::span<const std::uint8_t> file, int width, int height,
                                     const Allocator& allocator, bool clearUnusedBits,
                                     const BandSink& sink) {
    const auto bandBytes = 3 * static_cast<std::size_t>(width) * kBandRows;
    // This buffer is taken in addition to the window and before it, so a failure here returns with
    // nothing decoded.
    const Scratch<std::uint8_t> band(allocator, bandBytes);
    if (!band) return {.fault = noMemory(bandBytes)};
    const PackKernel pack = chosenPackKernel();
    return decodeLossless18Windowed(
        file, width, height, allocator,
        [&](int y0, int bandHeight, std::span<const std::uint32_t> words) {
            // The buffer holds a full band and is reused for the next, so a short band fills only
            // its front and the sink has to use or copy the bytes before it returns.
            const auto packed = band.span().first(3 * words.size());
            pack(words, packed, clearUnusedBits);
            sink(static_cast<std::size_t>(y0), static_cast<std::size_t>(bandHeight), packed);
        });
}

LosslessResult decodeLossless18WordBands(std::span<const std::uint8_t> file, int width, int height,
                                         const Allocator& allocator, const BandSink& sink) {
    return decodeLossless18Windowed(
        file, width, height, allocator,
        [&](int y0, int bandHeight, std::span<const std::uint32_t> words) {
            // No packing or masking happens here: the sink sees the window's own memory, 160 bytes
            // for 4 rows of 10 pixels, and must be done with it when it returns.
            sink(
                static_cast<std::size_t>(y0), static_cast<std::size_t>(bandHeight),
                std::span(reinterpret_cast<const std::uint8_t*>(words.data()), words.size_bytes()));
        });
}

}  // namespace vexa::core
