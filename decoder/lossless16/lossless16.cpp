// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossless16/lossless16.h"

#include "decoder/common/band_window.h"
#include "decoder/common/bit_reader.h"
#include "decoder/image_header.h"
#include "decoder/lossless16/delta_tables.h"

namespace vexa::core {
namespace {

// Escaped pixels are raw little-endian values in a separate stream from escapeOffset on.
struct Lossless16Family {
    using Pixel = std::uint16_t;
    // An escape takes its value from the other stream and no further bits from this one, so the
    // longest code is just the peeked bits.
    static constexpr int kMaxCodeBits = kPixelCodePeekBits;
    static constexpr bool kRefillsBeforeLastSkip = true;

    const DeltaTable& deltas;
    std::span<const std::uint8_t> file;
    // Offset of the next escape to read. It carries over from band to band, so bands must be
    // decoded in stream order.
    std::uint32_t escapePosition;
    bool escapeOutsideFile = false;
    std::uint32_t outsideEscape = 0;  // the position of the first escape outside the file

    // Adds modulo 65536 through unsigned arithmetic: predictor 2 with delta -3 gives 0xFFFF, and
    // 0xFFFF with delta 1 gives 0.
    static Pixel add(Pixel predictor, std::int32_t delta) {
        return static_cast<Pixel>(static_cast<std::uint32_t>(predictor) +
                                  static_cast<std::uint32_t>(delta));
    }

    Pixel escape(BitReader&) {
        const std::size_t position = escapePosition;
        escapePosition += 2;  // wraps as the 32-bit offset it is
        // The first test keeps the subtraction from wrapping below zero. In a file of 10 bytes,
        // position 8 is the last that holds a whole value; 9 fails the second test and 10 the
        // first.
        if (position >= file.size() || file.size() - position < 2) {
            // Decoding goes on with 0 after a failure, and later escapes may fail too, so only the
            // first position is kept for the fault.
            if (!escapeOutsideFile) outsideEscape = static_cast<std::uint32_t>(position);
            escapeOutsideFile = true;
            return 0;
        }
        // The shift binds tighter than the or, so bytes 0x34, 0x12 give 0x1234.
        return static_cast<Pixel>(file[position] | file[position + 1] << 8);
    }

    bool failed() const { return escapeOutsideFile; }
};

// Translates a band's failure into a Fault with block coordinates: x0 12 and y0 8 name block 3, 2.
// An overrun of the bitstream takes precedence over a failed escape.
Fault bandFault(const BandFault& where, const Lossless16Family& family, std::size_t fileSize,
                int y0) {
    Fault fault{.blockX = static_cast<std::int32_t>(where.x0 / 4), .blockY = y0 / 4};
    if (where.overrun) {
        fault.reason = Reason::kTruncated;
        fault.site = FaultSite::kBitstream;
        fault.offset = fileSize;
    } else {
        fault.reason = Reason::kEscapeOutsideFile;
        fault.site = FaultSite::kEscape;
        fault.offset = family.outsideEscape;
        fault.expected = fileSize;
    }
    return fault;
}

}  // namespace

LosslessResult decodeLossless16(std::span<const std::uint8_t> file, const Lossless16Params& params,
                                std::span<std::uint16_t> output, OutputStart start) {
    const auto rowPixels = static_cast<std::size_t>(params.width);
    // Any tableSelect other than kTableSelectB selects table A, so no value is rejected here.
    Lossless16Family family{params.tableSelect == kTableSelectB ? deltaTableB : deltaTableA, file,
                            params.escapeOffset};
    BitReader reader(file, kHeaderSize16);
    LosslessResult result;
    forEachBand(params.height, [&](int y0, int bandHeight) {
        // The walk over the bands is not cut short, so after a fault the remaining calls return at
        // once and leave the first fault in place.
        if (result.fault) return;
        // Predictors can read pixels that are not decoded yet and count on finding 0 there. A
        // buffer with arbitrary contents needs those sources cleared before its band is decoded.
        if (start == OutputStart::kUninitialized) {
            clearSourcesReadBeforeDecoded(output.data() + static_cast<std::size_t>(y0) * rowPixels,
                                          rowPixels, bandHeight);
        }
        const auto where =
            decodeBandChecked(family, reader, output.data(), params.width, y0, bandHeight);
        if (where) {
            result.fault = bandFault(*where, family, file.size(), y0);
        } else {
            // Counts finished bands only: a band at y0 8 with 2 rows makes it 10, while a faulty
            // band leaves the earlier count.
            result.rowsDone = y0 + bandHeight;
        }
    });
    result.bitstreamEnd = reader.endOffset();
    // The start offset plus 2 for each escape taken: 1000 and three escapes give 1006. It is set
    // after a fault too.
    result.escapeEnd = family.escapePosition;
    return result;
}

LosslessResult decodeLossless16Bands(std::span<const std::uint8_t> file,
                                     const Lossless16Params& params, const Allocator& allocator,
                                     const BandSink& sink) {
    LosslessResult result;
    const auto rowPixels = static_cast<std::size_t>(params.width);
    const Scratch<std::uint16_t> window(allocator, rowPixels * kWindowRows);
    if (!window) {
        // The fault reports the request in bytes: a width of 100 with six rows of 2-byte pixels is
        // 1200.
        result.fault = noMemory(rowPixels * kWindowRows * sizeof(std::uint16_t));
        return result;
    }
    Lossless16Family family{params.tableSelect == kTableSelectB ? deltaTableB : deltaTableA, file,
                            params.escapeOffset};
    BitReader reader(file, kHeaderSize16);
    const auto fault = decodeThroughWindow(
        family, reader, params.width, params.height, window.data(), result.rowsDone,
        [&](int y0, int bandHeight, const std::uint16_t* pixels) {
            const auto rows = static_cast<std::size_t>(bandHeight);
            // The sink gets a byte view of the pixels, not a copy. The window is released when
            // this function returns, so a sink must copy what it wants to keep.
            sink(static_cast<std::size_t>(y0), rows,
                 {reinterpret_cast<const std::uint8_t*>(pixels),
                  rowPixels * rows * sizeof(std::uint16_t)});
        });
    // The bands run inside decodeThroughWindow, so the failing band's y0 has to come back with the
    // fault.
    if (fault) result.fault = bandFault(fault->where, family, file.size(), fault->y0);
    result.bitstreamEnd = reader.endOffset();
    result.escapeEnd = family.escapePosition;
    return result;
}

}  // namespace vexa::core
