// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/lossy_context.h"

#include <algorithm>
#include <limits>

#include "decoder/image_header.h"
#include "decoder/lossy16/lossy_bitstream.h"
#include "decoder/lossy16/plane_packing.h"
#include "decoder/memory.h"

namespace vexa {
namespace {

std::size_t padToBlock(std::size_t side) {
    return (side + 3) & ~std::size_t{3};
}

std::optional<std::size_t> allPlanesSize(std::size_t paddedWidth, std::size_t paddedHeight) {
    const auto planeSize = checkedProduct(paddedWidth, paddedHeight);
    return planeSize ? checkedProduct(*planeSize, kPlaneCount) : std::nullopt;
}

}  // namespace

std::optional<LossyContext> makeLossyContext(std::size_t width, std::size_t height,
                                             std::int32_t qp) {
    LossyContext context;
    context.width = width;
    context.height = height;
    context.paddedWidth = padToBlock(width);
    context.paddedHeight = padToBlock(height);
    if (!allPlanesSize(context.paddedWidth, context.paddedHeight)) return std::nullopt;
    context.planeSize = context.paddedWidth * context.paddedHeight;
    context.twoPlaneSize = 2 * context.planeSize;
    context.rowOffset3 = 3 * context.paddedWidth;
    context.qp = qp;
    context.qpDiv6 = qp / 6;
    context.qpMod6 = qp % 6;
    context.dequantTable = &kDequantTables[static_cast<std::size_t>(context.qpMod6)];
    context.roundingConstant = 32;
    return context;
}

void attachPlanes(LossyContext& context, std::span<std::uint8_t> planes) {
    context.planeR = planes.subspan(0, context.planeSize);
    context.planeG = planes.subspan(context.planeSize, context.planeSize);
    context.planeB = planes.subspan(context.twoPlaneSize, context.planeSize);
}

namespace core {
namespace {

// Bytes fetched ahead but not used are not counted. Callers test only the sign; a count beyond
// int range can only come from a file of more than 2 GiB and is reported as the largest count.
int bytesUsed(const LossyContext& context) {
    const std::size_t used =
        kHeaderSize16 + context.bytesLoaded - static_cast<std::size_t>(context.bitsLeft / 8);
    return static_cast<int>(std::min<std::size_t>(used, std::numeric_limits<int>::max()));
}

void pack(const LossyContext& context, std::size_t rows, std::span<std::uint16_t> output) {
    const std::size_t padColumns = context.paddedWidth - context.width;
    if (padColumns == 0 && context.paddedHeight == rows) {
        packPlanesTo565(context, output);
    } else {
        packPlanesTo565Cropped(context, output, rows);
    }
}

}  // namespace

std::optional<std::size_t> lossyPlaneBytes(std::size_t width, std::size_t height) {
    return allPlanesSize(padToBlock(width), padToBlock(height));
}

LossyResult decodeLossy(std::span<const std::uint8_t> file, std::size_t width, std::size_t height,
                        std::int32_t qp, std::span<std::uint16_t> output,
                        const Allocator& allocator) {
    LossyResult result;
    auto context = makeLossyContext(width, height, qp);
    const auto planeBytes = lossyPlaneBytes(width, height);
    if (!context || !planeBytes) {
        result.fault = {.reason = Reason::kNoMemory, .site = FaultSite::kMemory};
        return result;
    }
    context->stream = file.subspan(kHeaderSize16);

    // One buffer for the three planes. A few predictions read samples before they are written
    // (the left column of a later row's first block, the above-right samples of a plane 4 wide);
    // cleared planes make those 0.
    const Scratch<std::uint8_t> planes(allocator, *planeBytes);
    if (!planes) {
        result.fault = {.reason = Reason::kNoMemory,
                        .site = FaultSite::kMemory,
                        .value = static_cast<std::int64_t>(*planeBytes)};
        result.record = *context;
        return result;
    }
    attachPlanes(*context, planes.span());

    const LossyPlanesEnd end = decodeLossyPlanes(*context);
    result.fault = end.fault;
    result.rowsDone = end.fault ? std::min(height, 4 * end.exactBlockRows) : height;
    pack(*context, result.rowsDone, output);
    result.bitstreamEnd = kHeaderSize16 + end.consumedBytes;
    result.bytesUsed = bytesUsed(*context);
    context->planeR = context->planeG = context->planeB = {};
    result.record = *context;
    return result;
}

}  // namespace core
}  // namespace vexa
