// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/lossy_bitstream.h"

#include "decoder/image_header.h"
#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/residual.h"

namespace vexa {
namespace {

constexpr std::int32_t kRunBits = 4;
constexpr std::int32_t kModeBits = 3;
constexpr std::size_t kPlanes = 3;

// What the next 9 bits start with: a symbol (at most 5 bits) and, for the short levels, their
// 4-bit run, found by walking the code tree over those bits.
enum class PairKind : std::uint8_t { kEndOfBlock, kLevel, kEscape };
struct PairCode {
    std::int32_t level;  // the level, or the sign of an escape's magnitude
    PairKind kind;
    std::uint8_t run;
    std::uint8_t symbolBits;
};
constexpr int kPairPeekBits = 9;
// The longest pair: a 5-bit escape code, an 11-bit magnitude and the run.
constexpr int kLongestPairBits = 5 + 11 + kRunBits;

constexpr PairCode classifyPair(std::uint32_t next9) {
    std::size_t node = 0;
    for (int length = 1;; ++length) {
        const std::uint32_t bit = (next9 >> (kPairPeekBits - length)) & 1;
        const std::int32_t entry = coefficientCodeTree[node + bit];
        if (entry >= 0) {
            node = static_cast<std::size_t>(entry);
            continue;
        }
        const std::int32_t symbol = coefficientSymbolMap[static_cast<std::size_t>(-entry)];
        const auto bits = static_cast<std::uint8_t>(length);
        if (symbol == kSymbolEndOfBlock) return {0, PairKind::kEndOfBlock, 0, bits};
        if (symbol == kSymbolEscapePositive) return {1, PairKind::kEscape, 0, bits};
        if (symbol == kSymbolEscapeNegative) return {-1, PairKind::kEscape, 0, bits};
        const auto run =
            static_cast<std::uint8_t>((next9 >> (kPairPeekBits - length - kRunBits)) & 15);
        return {symbol - 2, PairKind::kLevel, run, bits};
    }
}

constexpr auto kPairCodes = [] {
    std::array<PairCode, 1u << kPairPeekBits> codes{};
    for (std::uint32_t bits = 0; bits < codes.size(); ++bits) codes[bits] = classifyPair(bits);
    return codes;
}();

// Inlined into the block loop, where the reader can stay in registers.
inline void readList(LossyBitReader& reader, std::int32_t escapeWidth, CoefficientList& list) {
    for (std::size_t i = 0; i < kCoefficientPairs; ++i) {
        reader.ensure(kLongestPairBits);
        const PairCode code = kPairCodes[reader.peek(kPairPeekBits)];
        reader.consumeTwoByteTopUp(code.symbolBits);
        if (code.kind == PairKind::kEndOfBlock) {
            list.levels[i] = 0;
            return;
        }
        if (code.kind == PairKind::kLevel) {
            list.levels[i] = code.level;
            list.runs[i] = code.run;
            reader.consumeField(kRunBits);
            continue;
        }
        const auto magnitude = static_cast<std::int32_t>(reader.readField(escapeWidth));
        list.levels[i] = code.level * magnitude;
        list.runs[i] = static_cast<std::int32_t>(reader.readField(kRunBits));
    }
}

struct Pair {
    std::int32_t level;
    std::int32_t run;
};

// The next pair of a list; false at the end-of-block code.
inline bool readPair(LossyBitReader& reader, std::int32_t escapeWidth, Pair& pair) {
    reader.ensure(kLongestPairBits);
    const PairCode& code = kPairCodes[reader.peek(kPairPeekBits)];
    reader.consumeTwoByteTopUp(code.symbolBits);
    if (code.kind == PairKind::kEndOfBlock) return false;
    if (code.kind == PairKind::kLevel) {
        pair = {code.level, code.run};
        reader.consumeTwoByteTopUp(kRunBits);
        return true;
    }
    const auto magnitude = static_cast<std::int32_t>(reader.readField(escapeWidth));
    pair = {code.level * magnitude, static_cast<std::int32_t>(reader.readField(kRunBits))};
    return true;
}

// The same pairs as readList, each level placed as soon as it is read. The reader consumes the
// whole list whatever the placement does; fits turns false when a level would pass position 15.
inline void readPlacedList(LossyBitReader& reader, std::int32_t escapeWidth,
                           const ShiftedScales& scales, PlacedCoefficients& placed, bool& fits) {
    placed.block = {};
    PlacementState state;
    Pair pair{};
    std::size_t i = 0;
    bool ended = false;
    while (i < kCoefficientPairs) {
        ++i;
        if (!readPair(reader, escapeWidth, pair)) {
            ended = true;
            break;
        }
        // A level of 0 (an escape of magnitude 0) ends what is placed, not what is read.
        if (pair.level == 0) break;
        const Placement step = placeLevel(placed.block, state, scales, pair.level, pair.run);
        if (step == Placement::kOverflow) fits = false;
        if (step != Placement::kPlaced) break;
    }
    // Pairs after the placement stopped are read and dropped.
    if (!ended) {
        for (; i < kCoefficientPairs; ++i) {
            if (!readPair(reader, escapeWidth, pair)) break;
        }
    }
    placed.entries = state.entries;
    placed.magnitudes = state.magnitudes;
}

}  // namespace

std::int32_t readCoefficientSymbol(LossyBitReader& reader) {
    std::size_t node = 0;
    for (;;) {
        const std::int32_t next =
            coefficientCodeTree[node + static_cast<std::size_t>(reader.readField(1))];
        if (next < 0) return coefficientSymbolMap[static_cast<std::size_t>(-next)];
        node = static_cast<std::size_t>(next);
    }
}

void readCoefficientList(LossyBitReader& reader, std::int32_t escapeWidth, CoefficientList& list) {
    readList(reader, escapeWidth, list);
}

void readPlacedCoefficientList(LossyBitReader& reader, std::int32_t escapeWidth,
                               const ShiftedScales& scales, PlacedCoefficients& placed,
                               bool& fits) {
    readPlacedList(reader, escapeWidth, scales, placed, fits);
}

namespace {

core::Fault blockFault(core::Reason reason, std::size_t offset, std::size_t o,
                       const LossyContext& context) {
    const std::size_t row = o / context.paddedWidth;
    return {.reason = reason,
            .site = core::FaultSite::kBitstream,
            .offset = offset,
            .blockX = static_cast<std::int32_t>(o % context.paddedWidth / 4),
            .blockY = static_cast<std::int32_t>(row / 4)};
}

}  // namespace

LossyPlanesEnd decodeLossyPlanes(LossyContext& context) {
    const std::size_t width = context.paddedWidth;
    const std::size_t stride = context.paddedWidth;
    const std::array<std::span<std::uint8_t>, kPlanes> planes = {context.planeR, context.planeG,
                                                                 context.planeB};
    const std::int32_t escapeWidth = escapeWidthTable[static_cast<std::size_t>(context.qp)];
    const ShiftedScales scales = shiftedScales(context);
    const std::size_t fileSize = kHeaderSize16 + context.stream.size();
    LossyBitReader reader{context.stream};
    PlacedCoefficients placed;
    std::array<PredictionBlock, kPlanes> predictions;
    bool fits = true;
    LossyPlanesEnd end;

    std::size_t o = 0;
    for (std::size_t rowStart = 0; fits && rowStart < context.planeSize; rowStart += 4 * width) {
        // Bits consumed never go back: once past the end of the file the result can only be
        // a failure, so a truncated stream stops here rather than after the last row.
        if (!reader.consumedWithinInput()) break;
        for (std::size_t column = 0; fits && column < width; column += 4, o += 4) {
            // Each plane's list is read just before its block is rebuilt; a block that does not
            // fit still has the rest of its lists read, so the reader ends where it would.
            const bool firstRow = rowStart == 0;
            if (!firstRow) {
                const auto mode = static_cast<PredictionMode>(reader.readField(kModeBits));
                predictPlanes(planes, o, mode, stride, predictions);
            }
            for (std::size_t p = 0; p < kPlanes; ++p) {
                readPlacedList(reader, escapeWidth, scales, placed, fits);
                if (!fits) continue;
                if (firstRow) {
                    reconstructFirstRowBlock(planes[p], o, placed, context);
                } else if (placed.entries == 0) {
                    copyPredictionBlock(predictions[p], planes[p].subspan(o), stride);
                } else {
                    addPlacedResidual(predictions[p], placed, planes[p].subspan(o), context);
                }
            }
            // The first block whose bits pass the end of the file is where the data ends; a list
            // that does not fit in bits inside the file is damage.
            if ((!fits || !reader.consumedWithinInput()) && !end.fault) [[unlikely]] {
                end.fault = reader.consumedWithinInput()
                                ? blockFault(core::Reason::kDamaged,
                                             kHeaderSize16 + reader.consumedBytes(), o, context)
                                : blockFault(core::Reason::kTruncated, fileSize, o, context);
            }
        }
        o += context.rowOffset3;
    }
    if (end.fault) {
        end.exactBlockRows = static_cast<std::size_t>(end.fault.blockY);
    } else {
        end.exactBlockRows = context.paddedHeight / 4;
    }
    end.consumedBytes = reader.consumedBytes();
    context.bytesLoaded = reader.bytesLoaded();
    context.bitsLeft = reader.bitCount();
    return end;
}

}  // namespace vexa
