#include "decoder/lossy16/lossy_bitstream.h"

#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/residual.h"

namespace vexa {
namespace {

constexpr std::int32_t kRunBits = 4;
constexpr std::int32_t kModeBits = 3;
constexpr std::size_t kPlanes = 3;

using BlockLists = std::array<CoefficientList, kPlanes>;

// What the next 9 bits start with: a symbol (at most 5 bits) and, for the short levels, their
// 4-bit run, found by walking the code tree over those bits.
enum class PairKind : std::uint8_t { endOfBlock, level, escape };
struct PairCode {
    PairKind kind;
    std::int16_t level;  // the level, or the sign of an escape's magnitude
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
        if (symbol == kSymbolEndOfBlock) return {PairKind::endOfBlock, 0, 0, bits};
        if (symbol == kSymbolEscapePositive) return {PairKind::escape, 1, 0, bits};
        if (symbol == kSymbolEscapeNegative) return {PairKind::escape, -1, 0, bits};
        const auto run =
            static_cast<std::uint8_t>((next9 >> (kPairPeekBits - length - kRunBits)) & 15);
        return {PairKind::level, static_cast<std::int16_t>(symbol - 2), run, bits};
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
        reader.consumeBitByBit(code.symbolBits);
        if (code.kind == PairKind::endOfBlock) {
            list.levels[i] = 0;
            return;
        }
        if (code.kind == PairKind::level) {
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

void readBlockLists(LossyBitReader& reader, std::int32_t escapeWidth, BlockLists& lists) {
    for (CoefficientList& list : lists) readList(reader, escapeWidth, list);
}

}  // namespace

std::int32_t readCoefficientSymbol(LossyBitReader& reader) {
    std::size_t node = 0;
    for (;;) {
        const std::int32_t next =
            coefficientCodeTree[node + static_cast<std::size_t>(readLossyBits(reader, 1))];
        if (next < 0) return coefficientSymbolMap[static_cast<std::size_t>(-next)];
        node = static_cast<std::size_t>(next);
    }
}

void readCoefficientList(LossyBitReader& reader, std::int32_t escapeWidth, CoefficientList& list) {
    readList(reader, escapeWidth, list);
}

bool decodeLossyPlanes() {
    LossyContext& context = detail::lossyContext;
    const std::size_t width = context.paddedWidth;
    const std::array<std::span<std::uint8_t>, kPlanes> planes = {context.planeR, context.planeG,
                                                                 context.planeB};
    const std::int32_t escapeWidth = escapeWidthTable[static_cast<std::size_t>(context.qp)];
    LossyBitReader reader{context.stream};
    BlockLists lists;
    bool placed = true;

    std::size_t o = 0;
    for (std::size_t rowStart = 0; placed && rowStart < context.planeSize; rowStart += 4 * width) {
        // Bits consumed never go back: once past the end of the file the result can only be
        // a failure, so a truncated stream stops here rather than after the last row.
        if (!reader.consumedWithinInput()) break;
        for (std::size_t column = 0; placed && column < width; column += 4, o += 4) {
            if (rowStart == 0) {
                readBlockLists(reader, escapeWidth, lists);
                for (std::size_t p = 0; p < kPlanes; ++p) {
                    placed = placed && reconstructFirstRowBlock(planes[p], o, lists[p]);
                }
                continue;
            }
            const auto mode = static_cast<PredictionMode>(readLossyBits(reader, kModeBits));
            readBlockLists(reader, escapeWidth, lists);
            for (std::size_t p = 0; p < kPlanes; ++p) {
                const PredictionBlock prediction = predictBlock(planes[p], o, mode);
                const std::span<std::uint8_t> block = planes[p].subspan(o);
                if (lists[p].levels[0] == 0) {
                    copyPredictionBlock(prediction, block);
                } else {
                    placed = placed && reconstructResidual(prediction, lists[p], block);
                }
            }
        }
        o += context.rowOffset3;
    }

    context.bytesLoaded = reader.bytesLoaded();
    context.bitsLeft = reader.bitCount();
    return placed && reader.consumedWithinInput();
}

}  // namespace vexa
