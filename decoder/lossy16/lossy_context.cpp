// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/lossy_context.h"

#include <algorithm>
#include <limits>

#include "decoder/image_header.h"
#include "decoder/lossy16/lossy_bitstream.h"
#include "decoder/lossy16/lossy_threads.h"
#include "decoder/lossy16/plane_packing.h"
#include "decoder/memory.h"

namespace vexa {
namespace {

std::size_t padToBlock(std::size_t side) {
    return (side + 3) & ~std::size_t{3};
}

// At a padded width of a multiple of 2048 the rows of the window's three planes fall in one or
// two cache sets, more rows than a set has ways: a block's neighbours were evicted before the
// next one read them (1.2 times the time per pixel at 4096 wide). A gap of 21 cache lines
// between the planes gives each its own sets.
std::size_t windowPlaneGap(std::size_t paddedWidth) {
    return paddedWidth % 2048 == 0 ? 1344 : 0;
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
    context.predictBlocks = chosenPredictionKernel();
    context.addResidual = chosenResidualKernel();
    return context;
}

void attachPlanes(LossyContext& context, std::span<std::uint8_t> planes) {
    context.planeR = planes.subspan(0, context.planeSize);
    context.planeG = planes.subspan(context.planeSize, context.planeSize);
    context.planeB = planes.subspan(context.twoPlaneSize, context.planeSize);
}

namespace core {
namespace {

// Below these a second thread is not worth starting. With a core free it gains from about
// 256 x 256 pixels, but on a machine busier than its cores it waits for one, and the pictures of
// 1 to 2 megapixels measured then decoded more slowly in most runs; from 4 megapixels on, faster
// in most.
constexpr std::uint64_t kTwoThreadLeastPixels = std::uint64_t{2048} * 2048;
constexpr std::size_t kTwoThreadLeastBlockRows = 32;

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

namespace {

// The context of a decode with its stream, or a result holding the fault that stops it.
std::optional<LossyContext> startLossy(std::span<const std::uint8_t> file, std::size_t width,
                                       std::size_t height, std::int32_t qp, LossyResult& result) {
    auto context = makeLossyContext(width, height, qp);
    if (!context || !lossyPlaneBytes(width, height)) {
        result.fault = {.reason = Reason::kNoMemory, .site = FaultSite::kMemory};
        return std::nullopt;
    }
    context->stream = file.subspan(kHeaderSize16);
    return context;
}

// Ends a decode: the result's counts from where the planes' walk ended, and the record without
// its planes.
void finishLossy(LossyContext& context, const LossyPlanesEnd& end, LossyResult& result) {
    result.fault = end.fault;
    result.bitstreamEnd = kHeaderSize16 + end.consumedBytes;
    result.bytesUsed = bytesUsed(context);
    context.planeR = context.planeG = context.planeB = {};
    result.record = context;
}

// Points the context's planes at a window of kLossyWindowRows rows each.
void attachWindow(LossyContext& context, std::span<std::uint8_t> window) {
    const std::size_t windowPlane = kLossyWindowRows * context.paddedWidth;
    const std::size_t step = windowPlane + windowPlaneGap(context.paddedWidth);
    context.planeR = window.subspan(0, windowPlane);
    context.planeG = window.subspan(step, windowPlane);
    context.planeB = window.subspan(2 * step, windowPlane);
}

// A block row rebuilt in the window, packed into its rows of output.
void packBlockRow(const LossyContext& context, std::size_t blockRow,
                  std::span<std::uint16_t> output, LossyResult& result) {
    const std::size_t firstRow = 4 * blockRow;
    const std::size_t rows = std::min<std::size_t>(4, context.height - firstRow);
    packPlaneRowsTo565(context, kLossyWindowRowsAbove, rows,
                       output.subspan(firstRow * context.width, rows * context.width));
    result.rowsDone = firstRow + rows;
}

}  // namespace

LossyResult decodeLossyInWholePlanes(std::span<const std::uint8_t> file, std::size_t width,
                                     std::size_t height, std::int32_t qp,
                                     std::span<std::uint16_t> output, const Allocator& allocator) {
    LossyResult result;
    auto context = startLossy(file, width, height, qp, result);
    if (!context) return result;
    // One buffer for the three planes. A few predictions read samples before they are written
    // (the left column of a later row's first block, the above-right samples of a plane 4 wide);
    // cleared planes make those 0.
    const std::size_t planeBytes = kPlaneCount * context->planeSize;
    const Scratch<std::uint8_t> planes(allocator, planeBytes);
    if (!planes) {
        result.fault = noMemory(planeBytes);
        result.record = *context;
        return result;
    }
    attachPlanes(*context, planes.span());
    const LossyPlanesEnd end = decodeLossyPlanes(*context);
    result.rowsDone = end.fault ? std::min(height, 4 * end.exactBlockRows) : height;
    pack(*context, result.rowsDone, output);
    finishLossy(*context, end, result);
    return result;
}

LossyResult decodeLossy(std::span<const std::uint8_t> file, std::size_t width, std::size_t height,
                        std::int32_t qp, std::span<std::uint16_t> output,
                        const Allocator& allocator) {
    LossyResult result;
    auto context = startLossy(file, width, height, qp, result);
    if (!context) return result;
    // Through a window of block rows rather than whole planes: the same pixels, without three
    // planes of the image's size to take and first touch.
    const std::size_t windowBytes = lossyWindowBytes(width);
    const Scratch<std::uint8_t> window(allocator, windowBytes);
    if (!window) {
        result.fault = noMemory(windowBytes);
        result.record = *context;
        return result;
    }
    attachWindow(*context, window.span());
    auto take = [&](std::size_t blockRow) { packBlockRow(*context, blockRow, output, result); };
    const LossyPlanesEnd end = decodeLossyPlanesInWindow(*context, BlockRowSink(take));
    finishLossy(*context, end, result);
    return result;
}

std::size_t lossyWindowBytes(std::size_t width) {
    const std::size_t paddedWidth = padToBlock(width);
    return kPlaneCount * kLossyWindowRows * paddedWidth +
           (kPlaneCount - 1) * windowPlaneGap(paddedWidth);
}

namespace {

// The queue and the window in one allocation, as decodeLossy takes its planes in one: the same
// allocator then fails both forms at the same call. The window's bytes take the last words.
std::size_t twoThreadWords(std::size_t width) {
    return queuedWords(padToBlock(width)) +
           (lossyWindowBytes(width) + sizeof(std::uint16_t) - 1) / sizeof(std::uint16_t);
}

}  // namespace

std::size_t lossyTwoThreadBytes(std::size_t width) {
    return twoThreadWords(width) * sizeof(std::uint16_t);
}

bool lossyThreadsGain(std::size_t width, std::size_t height) {
    return std::uint64_t{width} * height >= kTwoThreadLeastPixels &&
           padToBlock(height) / 4 >= kTwoThreadLeastBlockRows &&
           lossyTwoThreadBytes(width) <= lossyPlaneBytes(width, height).value_or(0);
}

std::optional<LossyResult> decodeLossyOnTwoThreads(std::span<const std::uint8_t> file,
                                                   std::size_t width, std::size_t height,
                                                   std::int32_t qp, std::span<std::uint16_t> output,
                                                   const Allocator& allocator) {
    LossyResult result;
    auto context = startLossy(file, width, height, qp, result);
    if (!context) return result;
    const Scratch<std::uint16_t> scratch(allocator, twoThreadWords(width));
    if (!scratch) return std::nullopt;
    const auto queue = scratch.span().first(queuedWords(context->paddedWidth));
    attachWindow(*context, {reinterpret_cast<std::uint8_t*>(scratch.data() + queue.size()),
                            lossyWindowBytes(width)});
    auto take = [&](std::size_t blockRow) { packBlockRow(*context, blockRow, output, result); };
    // The first write to each page of a new output takes the kernel a few microseconds, a quarter
    // of the rebuilding thread's time on a big picture; the parsing thread, when ahead, takes
    // that on for the rows it hands over. What it writes is overwritten by their pixels.
    auto prepare = [&](std::size_t blockRow) {
        const std::size_t firstRow = 4 * blockRow;
        const std::size_t rows = std::min<std::size_t>(4, context->height - firstRow);
        const auto values = output.subspan(firstRow * width, rows * width);
        constexpr std::size_t kPageValues = 4096 / sizeof(std::uint16_t);
        for (std::size_t i = 0; i < values.size(); i += kPageValues) values[i] = 0;
    };
    const auto end = decodeLossyPlanesInWindowOnTwoThreads(*context, queue, BlockRowSink(take),
                                                           BlockRowSink(prepare));
    if (!end) return std::nullopt;
    finishLossy(*context, *end, result);
    return result;
}

LossyResult decodeLossyBands(std::span<const std::uint8_t> file, std::size_t width,
                             std::size_t height, std::int32_t qp, const Allocator& allocator,
                             const BandSink& sink) {
    LossyResult result;
    auto context = startLossy(file, width, height, qp, result);
    if (!context) return result;
    const std::size_t windowBytes = lossyWindowBytes(width);
    const Scratch<std::uint8_t> window(allocator, windowBytes);
    const Scratch<std::uint16_t> band(allocator, 4 * width);
    if (!window || !band) {
        result.fault = noMemory(windowBytes + 4 * width * sizeof(std::uint16_t));
        result.record = *context;
        return result;
    }
    attachWindow(*context, window.span());
    auto take = [&](std::size_t blockRow) {
        const std::size_t firstRow = 4 * blockRow;
        const std::size_t rows = std::min<std::size_t>(4, height - firstRow);
        const auto values = band.span().first(width * rows);
        packPlaneRowsTo565(*context, kLossyWindowRowsAbove, rows, values);
        sink(firstRow, rows,
             {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()});
        result.rowsDone = firstRow + rows;
    };
    const LossyPlanesEnd end = decodeLossyPlanesInWindow(*context, BlockRowSink(take));
    finishLossy(*context, end, result);
    return result;
}

}  // namespace core
}  // namespace vexa
