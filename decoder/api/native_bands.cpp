// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/api/native_bands.h"

#include "decoder/common/band_window.h"
#include "decoder/lossless16/lossless16.h"
#include "decoder/lossless18/lossless18.h"
#include "decoder/lossy16/lossy_context.h"

namespace vexa::api {

using core::Coding;

// Picks by coding both the band decoder to run and the bytes that decoder takes. The two switches
// cover the same codings and have to stay in step, since a change to a decoder's window or band
// buffer changes the count here. Whatever the coding, the outcome is reported in one result type.
std::uint64_t nativeBandScratchBytes(const core::CheckedHeader& checked) {
    // Widened first, so that the products are formed in 64 bits. For kLossless16, a width of 100
    // gives 100 * 6 * 2 = 1200 bytes.
    const std::uint64_t width = checked.width;
    switch (checked.coding) {
        case Coding::kLossless16:
            return width * kWindowRows * sizeof(std::uint16_t);
        case Coding::kLossy16:
            return core::lossyWindowBytes(checked.width) + width * 4 * sizeof(std::uint16_t);
        case Coding::kLossless18:
            return core::lossless18WindowBytes(checked.width) + width * kBandRows * 3;
    }
    return 0;
}

core::LosslessResult decodeNativeBands(std::span<const std::uint8_t> file,
                                       const core::CheckedHeader& checked,
                                       const core::Allocator& allocator,
                                       const core::BandSink& sink) {
    const auto width = static_cast<int>(checked.width);
    const auto height = static_cast<int>(checked.height);
    switch (checked.coding) {
        case Coding::kLossless16:
            return core::decodeLossless16Bands(
                file, {width, height, checked.header.tableSelectOrQp, checked.header.escapeOffset},
                allocator, sink);
        case Coding::kLossy16: {
            const core::LossyResult lossy =
                core::decodeLossyBands(file, checked.width, checked.height,
                                       checked.header.tableSelectOrQp, allocator, sink);
            // The lossy result is a type of its own, so its fields are carried over by name; those
            // not named, such as escapeEnd, keep their defaults.
            return {.fault = lossy.fault,
                    .rowsDone = static_cast<int>(lossy.rowsDone),
                    .bitstreamEnd = lossy.bitstreamEnd};
        }
        case Coding::kLossless18:
            return core::decodeLossless18Bands(file, width, height, allocator, true, sink);
    }
    return {};
}

}  // namespace vexa::api
