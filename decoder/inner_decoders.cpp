// SPDX-License-Identifier: BSD-2-Clause
// The family functions' inner decoders and their module state, over the core decoders.
#include "decoder/inner_decoders.h"

#include "decoder/core/allocator.h"
#include "decoder/lossless16/lossless16.h"
#include "decoder/lossless18/lossless18.h"
#include "decoder/lossy16/lossy_context.h"
#include "decoder/memory.h"
#include "decoder/module_state.h"

namespace vexa {

namespace detail {

// Turns the family entry points into calls of the core decoders and folds their results into one
// int, with -1 for failure. The public functions at the end read the header or the qp byte and
// pass it to the detail functions, which check sizes before decoding. The 16-bit paths take width
// and height from family16, which must be set before they run and which nothing here writes; the
// 18-bit path uses the header's sizes. A lossy decode also leaves its record in lossyContext, so
// both objects are state shared between calls.
Family16State family16;
LossyContext lossyContext;

namespace {

// The family functions take their scratch memory from the memory services.
constexpr core::Allocator kMemoryServices{};

std::optional<std::size_t> pixelCount(int width, int height) {
    // A negative side is refused before the casts, which would turn -1 into the largest size_t. A
    // side of 0 passes, and the lossless callers handle that count themselves.
    if (width < 0 || height < 0) return std::nullopt;
    return checkedProduct(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
}

// The lossless result: the escape stream's end offset, which must be positive as a 32-bit value.
int escapeEndResult(std::uint64_t end) {
    // Only the low 32 bits count, read as signed: 1006 comes back as 1006, while 0 and 0x80000000
    // (negative once signed) both give -1.
    const auto signedEnd = static_cast<std::int32_t>(static_cast<std::uint32_t>(end));
    return signedEnd > 0 ? signedEnd : -1;
}

// Whether the lossy decoder may start on the sizes of the module state.
bool lossyImageFits(std::span<const std::uint8_t> file, std::size_t outputSize) {
    // Unlike the lossless paths, an empty image is refused here, as is a file shorter than the
    // 16-bit header.
    if (family16.width <= 0 || family16.height <= 0 || file.size() < kHeaderSize16) return false;
    const auto pixels = pixelCount(family16.width, family16.height);
    return pixels && outputSize >= *pixels;
}

// Records the lossy decode in the module state and gives the family's result.
int lossyResult(const core::LossyResult& result) {
    // The record is stored before the fault is looked at, so a failed decode replaces lossyContext
    // too.
    lossyContext = result.record;
    return result.fault ? -1 : result.bytesUsed;
}

}  // namespace

int decodeLossless16Regions(std::span<const std::uint8_t> file, const ImageHeader& header,
                            std::span<std::uint16_t> output, int rightWidth, int bottomHeight,
                            core::OutputStart start) {
    const int width = family16.width;
    const int height = family16.height;
    const auto count = pixelCount(width, height);
    // The edge sizes must agree with the module state: a width of 10 needs a rightWidth of 2.
    // Callers that pass 0 and 0 therefore get -1 for sides that are not multiples of 4.
    if (!count || rightWidth != width % 4 || bottomHeight != height % 4) return -1;
    if (output.size() < *count) return -1;
    // An empty image has no escapes to read, so its end is the offset where the stream would
    // start.
    std::uint64_t end = header.escapeOffset;
    // The core decoder needs a width of at least 1, so a count of 0 must not reach it.
    if (*count != 0) {
        const core::LosslessResult result = core::decodeLossless16(
            file, {width, height, header.tableSelectOrQp, header.escapeOffset}, output, start);
        if (result.fault) return -1;
        end = result.escapeEnd;
    }
    return escapeEndResult(end);
}

int decodeLossless16Bands(std::span<const std::uint8_t> file, const ImageHeader& header,
                          const core::BandSink& sink) {
    // No output size is compared here, because the pixels go through a window taken from
    // kMemoryServices and on to sink.
    const core::LosslessResult result = core::decodeLossless16Bands(
        file, {family16.width, family16.height, header.tableSelectOrQp, header.escapeOffset},
        kMemoryServices, sink);
    return result.fault ? -1 : escapeEndResult(result.escapeEnd);
}

int decodeLossyImage(std::span<const std::uint8_t> file, std::uint8_t qp,
                     std::span<std::uint16_t> output) {
    // A size failure returns before lossyContext is touched, so the state of an earlier decode
    // survives it.
    if (!lossyImageFits(file, output.size())) return -1;
    // Stored ahead of the range check, so a refused qp such as 52 still shows in lossyContext.
    lossyContext.qp = qp;
    // The escape widths are defined for qp 0..51 only.
    if (qp > kMaxQp) return -1;
    return lossyResult(core::decodeLossy(file, static_cast<std::size_t>(family16.width),
                                         static_cast<std::size_t>(family16.height), qp, output,
                                         kMemoryServices));
}

int decodeLossyImageBands(std::span<const std::uint8_t> file, std::uint8_t qp,
                          const core::BandSink& sink) {
    // There is no output buffer to measure, so SIZE_MAX lets that comparison pass while the tests
    // on the sides and the header length still apply.
    if (!lossyImageFits(file, SIZE_MAX)) return -1;
    lossyContext.qp = qp;
    if (qp > kMaxQp) return -1;
    return lossyResult(core::decodeLossyBands(file, static_cast<std::size_t>(family16.width),
                                              static_cast<std::size_t>(family16.height), qp,
                                              kMemoryServices, sink));
}

int decodeLossless18Regions(std::span<const std::uint8_t> file, const ImageHeader& header,
                            std::span<std::uint32_t> output, int rightWidth, int bottomHeight) {
    const int width = header.width;
    const int height = header.height;
    const auto count = pixelCount(width, height);
    if (!count || rightWidth != width % 4 || bottomHeight != height % 4) return -1;
    if (output.size() < *count) return -1;
    // Success for this family is 0 and not an offset, since its escapes lie inside the bitstream
    // and have no end of their own to report.
    if (*count == 0) return 0;
    return core::decodeLossless18Words(file, width, height, output).fault ? -1 : 0;
}

}  // namespace detail

int decodeLossless16(std::span<const std::uint8_t> file, std::span<std::uint16_t> output) {
    return detail::decodeLossless16Regions(file, readImageHeader(file), output, 0, 0);
}

int decodeLossless16Edges(std::span<const std::uint8_t> file, std::span<std::uint16_t> output,
                          int rightWidth, int bottomHeight) {
    return detail::decodeLossless16Regions(file, readImageHeader(file), output, rightWidth,
                                           bottomHeight);
}

int decodeLossy(std::span<const std::uint8_t> file, std::span<std::uint16_t> output) {
    // The qp byte is read from the file on the next line, before decodeLossyImage makes its own
    // length check, so the length has to be tested here as well.
    if (file.size() < kHeaderSize16) return -1;
    return detail::decodeLossyImage(file, file[kQpOffset], output);
}

int decodeLossless18(std::span<const std::uint8_t> file, std::span<std::uint32_t> output) {
    return detail::decodeLossless18Regions(file, readImageHeader(file), output, 0, 0);
}

int decodeLossless18Edges(std::span<const std::uint8_t> file, std::span<std::uint32_t> output,
                          int rightWidth, int bottomHeight) {
    return detail::decodeLossless18Regions(file, readImageHeader(file), output, rightWidth,
                                           bottomHeight);
}

}  // namespace vexa
