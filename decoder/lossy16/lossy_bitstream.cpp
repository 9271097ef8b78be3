#include "decoder/lossy16/lossy_bitstream.h"

#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/residual.h"

namespace vexa {
namespace {

constexpr std::int32_t kRunBits = 4;
constexpr std::int32_t kModeBits = 3;
constexpr std::size_t kPlanes = 3;

using BlockLists = std::array<CoefficientList, kPlanes>;

void readBlockLists(LossyBitReader& reader, std::int32_t escapeWidth, BlockLists& lists) {
    for (CoefficientList& list : lists) readCoefficientList(reader, escapeWidth, list);
}

}  // namespace

std::int32_t readCoefficientSymbol(LossyBitReader& reader) {
    std::size_t node = 0;
    for (;;) {
        const std::int32_t next = coefficientCodeTree[node + readLossyBits(reader, 1)];
        if (next < 0) return coefficientSymbolMap[static_cast<std::size_t>(-next)];
        node = static_cast<std::size_t>(next);
    }
}

void readCoefficientList(LossyBitReader& reader, std::int32_t escapeWidth, CoefficientList& list) {
    for (std::size_t i = 0; i < kCoefficientPairs; ++i) {
        const std::int32_t symbol = readCoefficientSymbol(reader);
        if (symbol == kSymbolEndOfBlock) {
            list.levels[i] = 0;
            return;
        }
        if (symbol == kSymbolEscapePositive || symbol == kSymbolEscapeNegative) {
            const auto magnitude = static_cast<std::int32_t>(readLossyBits(reader, escapeWidth));
            list.levels[i] = symbol == kSymbolEscapePositive ? magnitude : -magnitude;
        } else {
            list.levels[i] = symbol - 2;
        }
        list.runs[i] = static_cast<std::int32_t>(readLossyBits(reader, kRunBits));
    }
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
        if (consumedLossyBytes(reader) > reader.stream.size()) break;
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

    context.bytesLoaded = reader.bytesLoaded;
    context.bitsLeft = reader.bitCount;
    return placed && consumedLossyBytes(reader) <= reader.stream.size();
}

}  // namespace vexa
