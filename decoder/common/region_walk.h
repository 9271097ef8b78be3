// SPDX-License-Identifier: BSD-2-Clause
// The region walk shared by the lossless decoders of both families.
//
// The image is cut into 4 x 4 blocks, with right-edge, bottom-edge and corner regions where a side
// is not a multiple of 4, taken in the order of region_order.h. Every predictor and fill source is
// found by index arithmetic on the row-major output, so an element not decoded yet reads as the 0
// it was allocated with, and column 0 wraps to the end of an earlier row. Sources before the start
// of the array read as 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "decoder/common/bit_reader.h"
#include "decoder/common/pixel_code.h"
#include "decoder/common/region_order.h"
#include "decoder/core/force_inline.h"

namespace vexa {

// AtTopEdge marks regions in image row 0, the only ones whose sources can lie before the array;
// the others need no test.
template <bool AtTopEdge, class Pixel>
Pixel sourceAt(const Pixel* out, std::ptrdiff_t index) {
    if constexpr (AtTopEdge) {
        if (index < 0) return 0;
    }
    return out[index];
}

// Any region, pixel by pixel. This is the reference form; full blocks take decodeFullBlock.
template <class Family, bool AtTopEdge>
void decodeRegion(Family& family, BitReader& reader, typename Family::Pixel* out,
                  std::ptrdiff_t stride, Region region) {
    using Pixel = typename Family::Pixel;
    reader.ensure(2);
    const std::uint32_t mode = reader.read(2);
    const std::ptrdiff_t rowStart = region.y0 * stride + region.x0;
    if (mode == kFill) {
        for (int r = 0; r < region.height; ++r) {
            Pixel* row = out + rowStart + r * stride;
            const Pixel value = sourceAt<AtTopEdge>(out, rowStart + r * stride - 1);
            for (int j = 0; j < region.width; ++j) row[j] = value;
        }
        reader.refill();  // a full block may follow: see kRefillsBeforeLastSkip
        return;
    }
    const std::ptrdiff_t offset = mode == kPredictLeft ? -1
                                  : mode == kPredictUp ? -stride
                                                       : -stride - 1;
    for (int r = 0; r < region.height; ++r) {
        const std::ptrdiff_t row = rowStart + r * stride;
        for (int j = 0; j < region.width; ++j) {
            const Pixel predictor = sourceAt<AtTopEdge>(out, row + j + offset);
            out[row + j] = decodePixel(family, reader, predictor);
        }
    }
    reader.refill();  // as after a fill
}

// One refill covers a row of four table codes of at most 12 bits each; a family whose escape reads
// raw bits from this stream refills for them itself.
static_assert(BitReader::kBitsAfterRefill / kPixelCodePeekBits >= 4);

// A family that asks for it refills once per row between telling the row's last code and skipping
// it, so that the refill runs beside the look-up of the code's length instead of after it, on the
// chain from one code to the next. Its full blocks start with at most 12 bits skipped since a
// refill (the reader starts refilled, a predicted block ends with its last code, or with a refill
// after an escape there, and fills and edge regions end with a refill), so at most
// 12 + 2 + 3 * 12 bits precede the last code of a row, and at least 14 of the window's bits are
// the stream's when it is told. An escape that reads raw bits from the stream refills before
// them, and leaves at most 18 + 2 * 12 bits skipped before the row's last code; in the last code
// itself the refill before the skip covers the raw bits (escapeAfterRefill), and a second one after
// them keeps the next row's bound.
template <class Family>
constexpr bool kRefillsBeforeLastSkip = requires {
    requires Family::kRefillsBeforeLastSkip;
};

// One code of a predicted block against its predictor; returns the decoded pixel. Forced inline:
// GCC keeps it out of line, and the call was a sixth of the lossless16 decode's time.
template <class Family, bool RefillBeforeSkip = false>
VEXA_FORCE_INLINE typename Family::Pixel decodeBlockPixel(Family& family, BitReader& reader,
                                                          const std::int32_t* deltas,
                                                          typename Family::Pixel predictor) {
    const std::uint32_t first4 = reader.peek(4);
    const int length = pixelCodeLength(first4);
    const std::uint32_t next12 = reader.peek(kPixelCodePeekBits);
    if constexpr (RefillBeforeSkip) reader.refill();
    if constexpr (requires { Family::deltaOfCode(next12); }) {
        // A fixed table of deltas by code: one load instead of the slot and then its delta.
        reader.skip(length);
        if (first4 == kEscapeFirst4) [[unlikely]] {
            if constexpr (RefillBeforeSkip && requires { family.escapeAfterRefill(reader); }) {
                return family.escapeAfterRefill(reader);
            } else {
                return family.escape(reader);
            }
        }
        return Family::add(predictor, Family::deltaOfCode(next12));
    } else {
        const std::uint16_t slot = kPixelCodes[next12].slot;
        reader.skip(length);
        if (slot == kEscapeSlot) [[unlikely]] {
            return family.escape(reader);
        }
        return Family::add(predictor, deltas[slot]);
    }
}

// One predicted 4 x 4 block: one refill per row of four codes, the row as straight-line code, and
// a left prediction carried in a register; FromLeft is fixed at compile time, and any other
// direction is the offset of the predictor. Forced inline: GCC leaves the 18-bit form out of the
// flattened band decoder otherwise.
template <class Family, bool FromLeft, bool AtTopEdge>
VEXA_FORCE_INLINE void decodePredictedBlock(Family& family, BitReader& reader,
                                            typename Family::Pixel* out, std::ptrdiff_t start,
                                            std::ptrdiff_t stride, std::ptrdiff_t offset) {
    using Pixel = typename Family::Pixel;
    const std::int32_t* const deltas = family.deltas.data();
    constexpr bool kLate = kRefillsBeforeLastSkip<Family>;
    for (int r = 0; r < 4; ++r) {
        const std::ptrdiff_t row = start + r * stride;
        if constexpr (!kLate) reader.refill();
        Pixel previous = sourceAt<AtTopEdge>(out, row - 1);
        const auto predictorAt = [&](std::ptrdiff_t column) {
            if constexpr (FromLeft) {
                return previous;
            } else {
                return sourceAt<AtTopEdge>(out, row + column + offset);
            }
        };
        out[row] = previous = decodeBlockPixel(family, reader, deltas, predictorAt(0));
        out[row + 1] = previous = decodeBlockPixel(family, reader, deltas, predictorAt(1));
        out[row + 2] = previous = decodeBlockPixel(family, reader, deltas, predictorAt(2));
        out[row + 3] = previous =
            decodeBlockPixel<Family, kLate>(family, reader, deltas, predictorAt(3));
    }
}

template <class Family, bool AtTopEdge>
VEXA_FORCE_INLINE void decodeFullBlockWith(Family& family, BitReader& reader,
                                           typename Family::Pixel* out, std::ptrdiff_t stride,
                                           std::ptrdiff_t x0, std::ptrdiff_t y0) {
    const std::ptrdiff_t start = y0 * stride + x0;
    const auto fill = [&] {
        for (int r = 0; r < 4; ++r) {
            typename Family::Pixel* row = out + start + r * stride;
            const auto value = sourceAt<AtTopEdge>(out, start + r * stride - 1);
            row[0] = row[1] = row[2] = row[3] = value;
        }
    };
    if constexpr (kRefillsBeforeLastSkip<Family>) {
        // Up and up-left share one form, told apart by the predictor's offset, so that a block's
        // direction costs two branches instead of three (mispredictions on the lossless16 mosaic:
        // 0.93 to 0.76 million).
        const std::uint32_t mode = reader.read(2);
        if (mode == kPredictLeft) {
            return decodePredictedBlock<Family, true, AtTopEdge>(family, reader, out, start, stride,
                                                                 -1);
        }
        if (mode != kFill) {
            const std::ptrdiff_t offset = -stride - static_cast<std::ptrdiff_t>(mode >> 1);
            return decodePredictedBlock<Family, false, AtTopEdge>(family, reader, out, start,
                                                                  stride, offset);
        }
        fill();
        reader.refill();
        return;
    } else {
        reader.ensure(2);
        switch (reader.read(2)) {
            case kPredictLeft:
                return decodePredictedBlock<Family, true, AtTopEdge>(family, reader, out, start,
                                                                     stride, -1);
            case kPredictUp:
                return decodePredictedBlock<Family, false, AtTopEdge>(family, reader, out, start,
                                                                      stride, -stride);
            case kPredictUpLeft:
                return decodePredictedBlock<Family, false, AtTopEdge>(family, reader, out, start,
                                                                      stride, -stride - 1);
            default:
                fill();
        }
    }
}

// The block decodes with a local copy of the reader, which stays in registers: the caller's
// reader in memory was otherwise stored back after every pixel.
template <class Family, bool AtTopEdge>
void decodeFullBlock(Family& family, BitReader& reader, typename Family::Pixel* out,
                     std::ptrdiff_t stride, std::ptrdiff_t x0, std::ptrdiff_t y0) {
    BitReader local = reader;
    decodeFullBlockWith<Family, AtTopEdge>(family, local, out, stride, x0, y0);
    reader.continueFrom(local);
}

template <class Family>
void decodeRegionAnywhere(Family& family, BitReader& reader, typename Family::Pixel* out,
                          std::ptrdiff_t stride, Region region) {
    const bool full = region.width == 4 && region.height == 4;
    if (region.y0 == 0) {
        if (full) return decodeFullBlock<Family, true>(family, reader, out, stride, region.x0, 0);
        decodeRegion<Family, true>(family, reader, out, stride, region);
    } else {
        if (full) {
            return decodeFullBlock<Family, false>(family, reader, out, stride, region.x0,
                                                  region.y0);
        }
        decodeRegion<Family, false>(family, reader, out, stride, region);
    }
}

// Decodes one band of block rows: the regions of rows y0 .. y0 + bandHeight - 1 of out (a row-major
// array width pixels wide). Every region of the bitstream is decoded by this, whether the caller
// holds the whole image or a window of its rows. Flattened, with the block and region decoders
// compiled into the band's loop: 7% fewer instructions for lossless16 on the mosaic, 6% for
// lossless18, where the block decoder had been a call per block.
template <class Family>
VEXA_FLATTEN void decodeBand(Family& family, BitReader& reader, typename Family::Pixel* out,
                             int width, std::ptrdiff_t y0, int bandHeight) {
    // Full bands call the block decoder directly: the test for a full region is made once per
    // band, not once per block.
    if (bandHeight == 4 && y0 > 0) {
        forEachRegionInBand(width, y0, 4, [&](const Region& region) {
            if (region.width == 4) {
                decodeFullBlock<Family, false>(family, reader, out, width, region.x0, y0);
            } else {
                decodeRegion<Family, false>(family, reader, out, width, region);
            }
        });
    } else {
        forEachRegionInBand(width, y0, bandHeight, [&](const Region& region) {
            decodeRegionAnywhere(family, reader, out, width, region);
        });
    }
}

// Whether every bit taken so far lies inside the file and no escape has failed.
template <class Family>
bool streamIntact(const Family& family, const BitReader& reader) {
    return reader.consumedWithinInput() && !family.failed();
}

// Where a band went wrong: the first region after which the stream was no longer intact, and
// whether its bits had run past the end of the file (else an escape failed).
struct BandFault {
    std::ptrdiff_t x0 = 0;
    bool overrun = false;
};

// Decodes the band again from the state it started in, region by region, testing the stream
// after each one. Only a failed band takes this path, so the walk itself tests once per band.
template <class Family>
BandFault locateBandFault(Family family, BitReader reader, typename Family::Pixel* out, int width,
                          std::ptrdiff_t y0, int bandHeight) {
    // The first decode left its pixels where the predictors of this one must find zeros.
    std::fill_n(out + y0 * width,
                static_cast<std::size_t>(width) * static_cast<std::size_t>(bandHeight),
                typename Family::Pixel{0});
    BandFault fault;
    bool found = false;
    forEachRegionInBand(width, y0, bandHeight, [&](const Region& region) {
        if (found) return;
        decodeRegionAnywhere(family, reader, out, width, region);
        if (!streamIntact(family, reader)) {
            found = true;
            fault = {region.x0, !reader.consumedWithinInput()};
        }
    });
    return fault;
}

// decodeBand, then the fault of the band when the stream is not intact after it.
template <class Family>
std::optional<BandFault> decodeBandChecked(Family& family, BitReader& reader,
                                           typename Family::Pixel* out, int width,
                                           std::ptrdiff_t y0, int bandHeight) {
    const Family familyAtStart = family;
    const BitReader readerAtStart = reader;
    decodeBand(family, reader, out, width, y0, bandHeight);
    if (streamIntact(family, reader)) [[likely]] {
        return std::nullopt;
    }
    return locateBandFault(familyAtStart, readerAtStart, out, width, y0, bandHeight);
}

}  // namespace vexa
