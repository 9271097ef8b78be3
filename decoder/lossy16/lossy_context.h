// SPDX-License-Identifier: BSD-2-Clause
// Lossy decoder of the 16-bit family: the context that its stages share, its builder, and the
// decoder itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "decoder/core/allocator.h"
#include "decoder/core/band_sink.h"
#include "decoder/core/fault.h"
#include "decoder/lossy16/dequant_tables.h"
#include "decoder/lossy16/prediction_kernels.h"
#include "decoder/lossy16/residual_kernels.h"

namespace vexa {

inline constexpr std::int32_t kMaxQp = 51;

// Everything the stages of one lossy decode read, passed down to them. Sizes and offsets are
// size_t: a plane of 32768 x 32768 samples puts twoPlaneSize beyond 32-bit signed range.
struct LossyContext {
    std::size_t width = 0;  // the image's sizes
    std::size_t height = 0;
    std::size_t paddedWidth = 0;  // also the row stride of every plane
    std::size_t paddedHeight = 0;
    std::size_t planeSize = 0;
    std::size_t twoPlaneSize = 0;
    std::size_t rowOffset3 = 0;  // block top row -> its fourth row
    std::span<std::uint8_t> planeR;
    std::span<std::uint8_t> planeG;
    std::span<std::uint8_t> planeB;
    std::int32_t qp = 0;
    std::int32_t qpDiv6 = 0;
    std::int32_t qpMod6 = 0;
    const DequantTable* dequantTable = &kDequantTables[0];
    std::int32_t roundingConstant = 32;
    std::span<const std::uint8_t> stream;  // from file offset 16 to the end of the file
    std::size_t bytesLoaded = 0;           // bitstream bytes fetched by the reader
    std::int32_t bitsLeft = 0;             // bits fetched but unread after the last block
    // The block loop's kernels, chosen per decode.
    PredictionKernel predictBlocks = &predictPlanes;
    ResidualKernel addResidual = &scalarAddPlacedResidual;
};

inline constexpr std::size_t kPlaneCount = 3;

// The context of a width x height image (sides at least 1) at qp 0..kMaxQp, with no planes; nothing
// when the planes' size does not fit in size_t. The decoder, the encoder and the tests all start
// from this.
std::optional<LossyContext> makeLossyContext(std::size_t width, std::size_t height,
                                             std::int32_t qp);

// Points the context's planes at kPlaneCount * planeSize samples.
void attachPlanes(LossyContext& context, std::span<std::uint8_t> planes);

namespace core {

struct LossyResult {
    Fault fault;
    std::size_t rowsDone = 0;        // leading rows rebuilt from bits inside the file
    std::uint64_t bitstreamEnd = 0;  // one past the last byte holding a consumed bit
    int bytesUsed = 0;               // the count the family's entry returns
    LossyContext record;             // the context after the decode, without its planes
};

// Decodes the lossy image of a checked header (sides at least 1, qp at most kMaxQp) into width *
// height RGB565 values, through a window of block rows (lossyWindowBytes from allocator).
LossyResult decodeLossy(std::span<const std::uint8_t> file, std::size_t width, std::size_t height,
                        std::int32_t qp, std::span<std::uint16_t> output,
                        const Allocator& allocator);
// The same walk into three whole planes (lossyPlaneBytes from allocator): the plain form that the
// walks through a window are held to.
LossyResult decodeLossyInWholePlanes(std::span<const std::uint8_t> file, std::size_t width,
                                     std::size_t height, std::int32_t qp,
                                     std::span<std::uint16_t> output, const Allocator& allocator);
// The same through a window of block rows instead of whole planes (lossyWindowBytes from
// allocator, and a band of four rows of RGB565 values), handing each block row's pixels to sink.
LossyResult decodeLossyBands(std::span<const std::uint8_t> file, std::size_t width,
                             std::size_t height, std::int32_t qp, const Allocator& allocator,
                             const BandSink& sink);

// decodeLossy's result, with the bitstream parsed on a second thread a few block rows ahead of the
// caller's thread, which rebuilds them through a window and packs them into output. Nothing when
// its memory (lossyTwoThreadBytes from allocator) or the thread cannot be had; the caller then
// decodes on its own thread.
std::optional<LossyResult> decodeLossyOnTwoThreads(std::span<const std::uint8_t> file,
                                                   std::size_t width, std::size_t height,
                                                   std::int32_t qp, std::span<std::uint16_t> output,
                                                   const Allocator& allocator);
// Whether a second thread gains on an image of these sides, whose planes' bytes are within size_t;
// when it does, its memory is also within that of whole planes.
bool lossyThreadsGain(std::size_t width, std::size_t height);
std::size_t lossyTwoThreadBytes(std::size_t width);

// The bytes of the planes decodeLossy takes from its allocator; nothing when beyond size_t.
std::optional<std::size_t> lossyPlaneBytes(std::size_t width, std::size_t height);
std::size_t lossyWindowBytes(std::size_t width);

}  // namespace core

// The module-level record of the family's entry: the context of the last lossy decode that it
// started, without its planes.
namespace detail {
extern LossyContext lossyContext;
}  // namespace detail

// Decodes a lossy image into width x height RGB565 values (sizes from the family's module state).
// Returns the number of file bytes the image occupies, header included, or -1.
int decodeLossy(std::span<const std::uint8_t> file, std::span<std::uint16_t> output);

}  // namespace vexa
