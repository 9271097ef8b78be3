#include "decoder/lossy16/lossy_context.h"

#include <algorithm>
#include <limits>

#include "decoder/image_header.h"
#include "decoder/lossy16/lossy_bitstream.h"
#include "decoder/lossy16/plane_packing.h"
#include "decoder/memory.h"
#include "decoder/module_state.h"

namespace vexa {

namespace detail {
LossyContext lossyContext;
}  // namespace detail

namespace {

constexpr std::size_t kPlaneCount = 3;

std::size_t padToBlock(std::size_t side) {
    return (side + 3) & ~std::size_t{3};
}

// Runs the block decoder and the packer over planes that the caller owns; the byte count, or -1.
int decodeIntoPlanes(LossyContext& context, std::uint8_t* planes, std::size_t width,
                     std::size_t height) {
    const std::size_t planeSize = context.planeSize;
    context.planeR = {planes, planeSize};
    context.planeG = {planes + planeSize, planeSize};
    context.planeB = {planes + context.twoPlaneSize, planeSize};

    if (!decodeLossyPlanes()) return -1;

    const std::size_t padColumns = context.paddedWidth - width;
    if (padColumns == 0 && context.paddedHeight == height) {
        packPlanesTo565(context.output);
    } else {
        packPlanesTo565Cropped(context.output, padColumns);
    }
    // Bytes fetched ahead but not used are not counted.
    const std::size_t used =
        kHeaderSize16 + context.bytesLoaded - static_cast<std::size_t>(context.bitsLeft / 8);
    // Callers test only the sign; a count beyond int range can only come from a file of more
    // than 2 GiB and is reported as the largest count.
    return static_cast<int>(std::min<std::size_t>(used, std::numeric_limits<int>::max()));
}

}  // namespace

int decodeLossy(std::span<const std::uint8_t> file, std::span<std::uint16_t> output) {
    const std::int32_t signedWidth = detail::family16.width;
    const std::int32_t signedHeight = detail::family16.height;
    if (signedWidth <= 0 || signedHeight <= 0 || file.size() < kHeaderSize16) return -1;
    const auto width = static_cast<std::size_t>(signedWidth);
    const auto height = static_cast<std::size_t>(signedHeight);
    const auto pixels = checkedProduct(width, height);
    if (!pixels || output.size() < *pixels) return -1;

    LossyContext& context = detail::lossyContext;
    context.qp = file[kQpOffset];
    // The escape widths are defined for qp 0..51 only.
    if (context.qp > kMaxQp) return -1;

    context.paddedWidth = padToBlock(width);
    context.paddedHeight = padToBlock(height);
    context.roundingConstant = 32;
    context.qpDiv6 = context.qp / 6;
    context.qpMod6 = context.qp % 6;
    context.dequantTable = &kDequantTables[static_cast<std::size_t>(context.qpMod6)];
    context.rowOffset2 = 2 * context.paddedWidth;
    context.rowOffset3 = 3 * context.paddedWidth;
    context.output = output;
    const auto planeSize = checkedProduct(context.paddedWidth, context.paddedHeight);
    const auto allPlanes = planeSize ? checkedProduct(*planeSize, kPlaneCount) : std::nullopt;
    if (!allPlanes) return -1;
    context.planeSize = *planeSize;
    context.twoPlaneSize = 2 * context.planeSize;
    context.stream = file.subspan(kHeaderSize16);
    context.bytesLoaded = 0;
    context.bitsLeft = 0;

    // One buffer for the three planes, released through memFree on every path. A few predictions
    // read samples before they are written (the left column of a later row's first block, the
    // above-right samples of a plane 4 wide); cleared planes make those 0. Zero-filled memory
    // comes cleared from the system, which saves a pass over the planes.
    const auto planes = allocateZeroed<std::uint8_t>(*allPlanes);
    const int result = planes ? decodeIntoPlanes(context, planes.get(), width, height) : -1;
    context.planeR = {};
    context.planeG = {};
    context.planeB = {};
    return result;
}

}  // namespace vexa
