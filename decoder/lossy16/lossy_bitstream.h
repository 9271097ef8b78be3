// SPDX-License-Identifier: BSD-2-Clause
// Block-by-block parsing of the lossy bitstream.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/core/function_ref.h"
#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/coefficient_list.h"
#include "decoder/lossy16/lossy_bit_reader.h"
#include "decoder/lossy16/lossy_context.h"
#include "decoder/lossy16/residual.h"

namespace vexa {

// Prefix code of the coefficient symbols, walked one bit per step from node 0: entry n + bit is
// the next node, or -k for leaf k.
inline constexpr std::array<std::int32_t, 12> coefficientCodeTree = {2, -1, 4,  6,  -2, -3,
                                                                     8, -4, -5, 10, -6, -7};
// Symbol of each leaf. Symbols 0, 1, 3, 4 are the levels symbol - 2.
inline constexpr std::array<std::int32_t, 8> coefficientSymbolMap = {0, 2, 1, 3, 4, 0, 6, 5};

inline constexpr std::int32_t kSymbolEndOfBlock = 2;
inline constexpr std::int32_t kSymbolEscapePositive = 5;
inline constexpr std::int32_t kSymbolEscapeNegative = 6;

// Bits of an escape magnitude, per qp 0..kMaxQp.
inline constexpr std::array<std::int32_t, kMaxQp + 1> escapeWidthTable = [] {
    struct Band {
        std::int32_t firstQp;
        std::int32_t width;
    };
    constexpr std::array<Band, 10> kBands = {
        {{0, 0}, {1, 11}, {4, 10}, {10, 9}, {16, 8}, {22, 7}, {29, 6}, {35, 5}, {41, 4}, {47, 3}}};
    std::array<std::int32_t, kMaxQp + 1> table{};
    for (const Band& band : kBands) {
        for (std::int32_t qp = band.firstQp; qp <= kMaxQp; ++qp) {
            table[static_cast<std::size_t>(qp)] = band.width;
        }
    }
    return table;
}();

// Up to 16 (level, run) pairs, ended by the end-of-block code or by the 16th pair.
void readCoefficientList(LossyBitReader& reader, std::int32_t escapeWidth, CoefficientList& list);

// The block loop's list reader: reads the same pairs as readCoefficientList and places them as
// placeCoefficients does; fits turns false when they do not fit.
void readPlacedCoefficientList(LossyBitReader& reader, std::int32_t escapeWidth,
                               const ShiftedScales& scales, PlacedCoefficients& placed, bool& fits);

struct LossyPlanesEnd {
    core::Fault fault;               // a list that does not fit its block, or bits past the file
    std::size_t exactBlockRows = 0;  // leading block rows decoded before the fault
    std::size_t consumedBytes = 0;   // stream bytes holding a consumed bit
};

// Decodes every block of the three planes of the context and leaves the reader's final position
// in its bytesLoaded and bitsLeft. Stops when a list cannot be placed in its block, or at the end
// of the block row in which the bits consumed ran past the end of the file.
LossyPlanesEnd decodeLossyPlanes(LossyContext& context);

// The same into planes that are a window of kLossyWindowRows rows, zero-filled: the block row being
// rebuilt and the two rows above it, which is all its predictions reach (the up-left sample of a
// row's first block is the last of the row two above). After each block row that decoded whole,
// sink(block row) reads the window's rows kLossyWindowRowsAbove .. + 3, then the window moves on.
// Samples not rebuilt yet read as 0, as they do in whole planes.
inline constexpr std::size_t kLossyWindowRowsAbove = 2;
inline constexpr std::size_t kLossyWindowRows = kLossyWindowRowsAbove + 4;
using BlockRowSink = core::FunctionRef<void(std::size_t)>;
LossyPlanesEnd decodeLossyPlanesInWindow(LossyContext& context, const BlockRowSink& sink);

// The last kLossyWindowRowsAbove rows of the window become the rows above the next block row, and
// what the next row reads before it rebuilds it is cleared.
void moveLossyWindow(const LossyContext& context);

// The same walk in two stages that can run on different threads: parsing a block row into words,
// then rebuilding the row from them. The parsing stage, the slower one, only reads and keeps the
// pairs that will be placed; placing them is left to the rebuilding stage. A parsed row is then a
// few words per block, rather than three whole coefficient blocks for the other core to fetch.
// A parsed block is its mode (0 in block row 0, where none is coded), then for each plane the
// count of its placed pairs followed by those pairs, each as level * 16 + the block entry it goes
// to, the count made a multiple of kParsedPairGroup by repeating the last pair; a block of three
// empty lists is its mode with kParsedEmptyBlock set, and no more.
inline constexpr std::uint16_t kParsedEmptyBlock = 8;
inline constexpr std::size_t kParsedPairGroup = 4;
inline constexpr std::size_t kMostParsedWordsPerBlock =
    1 + kPlaneCount * (1 + static_cast<std::size_t>(kCoefficientPairs));

// Words of one parsed block row for planes of paddedWidth samples.
inline constexpr std::size_t parsedRowWords(std::size_t paddedWidth) {
    return (paddedWidth / 4) * kMostParsedWordsPerBlock;
}

class BlockRowParser {
  public:
    // Takes from the context all it reads, so that the rebuilding stage may use the context
    // meanwhile.
    explicit BlockRowParser(const LossyContext& context);

    // As BlockRowDecoder's test: nothing failed, and the bits consumed are inside the file.
    bool canGoOn() const { return fits_ && reader_.consumedWithinInput(); }

    // Reads block row blockRow into words (parsedRowWords of them), leaving the reader where the
    // fused walk leaves it. False when the row holds the first fault; its words then carry no
    // meaning.
    bool parse(std::size_t blockRow, std::span<std::uint16_t> words);

    // Where the walk over blockRows block rows ended; the reader's final position goes into the
    // context's bytesLoaded and bitsLeft.
    LossyPlanesEnd finish(LossyContext& context, std::size_t blockRows) const;

  private:
    std::int32_t escapeWidth_;
    std::size_t blocksPerRow_;
    LossyBitReader reader_;
    std::size_t streamSize_;
    bool fits_ = true;
    LossyPlanesEnd end_;
};

// Rebuilds block row blockRow, whose top-left sample is at o of the context's planes, from the
// words that parse() read for it.
void rebuildBlockRow(const LossyContext& context, std::size_t o, std::size_t blockRow,
                     std::span<const std::uint16_t> words);

}  // namespace vexa
