// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/lossy_bitstream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "decoder/core/force_inline.h"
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
    std::uint8_t leadingBits;  // what a pair consumes before any escape: a short one's run too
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
        if (symbol == kSymbolEndOfBlock) return {0, PairKind::kEndOfBlock, 0, bits, bits};
        if (symbol == kSymbolEscapePositive) return {1, PairKind::kEscape, 0, bits, bits};
        if (symbol == kSymbolEscapeNegative) return {-1, PairKind::kEscape, 0, bits, bits};
        const auto run =
            static_cast<std::uint8_t>((next9 >> (kPairPeekBits - length - kRunBits)) & 15);
        return {symbol - 2, PairKind::kLevel, run, bits,
                static_cast<std::uint8_t>(length + kRunBits)};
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

// The next pair of a list, for the block loop: its level (0 for the end-of-block code, which has
// no run, and for an escape of magnitude 0) and its run; end tells the end-of-block code apart.
struct Pair {
    std::int32_t level;
    std::int32_t run;
};

// The block loop's pairs by their first 12 bits, which hold every code with its escape magnitude
// up to the widest escape whose fields each top up by two bytes (5 + 7 bits): the level of an
// escape is then in the table like a short one's, and no branch tells the two apart. The run is
// the pair's last four bits. One table per escape width; wider escapes are read field by field.
constexpr int kEscapeCodeBits = 5;
constexpr int kPairIndexBits = kEscapeCodeBits + kTwoByteTopUpWidth;
// The longest pair such a table reads whole: its escape code, a 7-bit magnitude and the run.
constexpr int kLongestTablePairBits = kPairIndexBits + kRunBits;
struct PairEntry {
    std::int8_t level;  // a wide escape's sign
    std::uint8_t bits;  // what the pair consumes: 1 for the end-of-block code, 0 for a wide escape
};
using PairTable = std::array<PairEntry, 1u << kPairIndexBits>;

constexpr PairTable pairTable(std::int32_t escapeWidth) {
    PairTable table{};
    for (std::uint32_t bits = 0; bits < table.size(); ++bits) {
        const PairCode code = classifyPair(bits >> (kPairIndexBits - kPairPeekBits));
        PairEntry& entry = table[bits];
        if (code.kind == PairKind::kEscape) {
            if (escapeWidth > kTwoByteTopUpWidth) {
                entry = {static_cast<std::int8_t>(code.level), 0};
                continue;
            }
            const std::uint32_t magnitude =
                (bits >> (kPairIndexBits - kEscapeCodeBits - escapeWidth)) &
                ((1u << escapeWidth) - 1);
            entry = {static_cast<std::int8_t>(code.level * static_cast<std::int32_t>(magnitude)),
                     static_cast<std::uint8_t>(kEscapeCodeBits + escapeWidth + kRunBits)};
        } else {
            entry = {static_cast<std::int8_t>(code.level), code.leadingBits};
        }
    }
    return table;
}

// A pair table made by kMake for one escape width: one constant per width, each evaluated on its
// own.
template <auto kMake, std::int32_t kWidth>
constexpr auto kTableAtWidth = kMake(kWidth);

template <auto kMake, std::size_t... kWidths>
constexpr auto tablesByWidth(std::index_sequence<kWidths...>) {
    return std::array{kTableAtWidth<kMake, static_cast<std::int32_t>(kWidths)>.data()...};
}

// kMake's tables by escape width; the widths above kTwoByteTopUpWidth share the last.
template <auto kMake>
constexpr auto kTablesByWidth =
    tablesByWidth<kMake>(std::make_index_sequence<kTwoByteTopUpWidth + 2>{});

template <auto kMake>
auto tableOf(std::int32_t escapeWidth) {
    return kTablesByWidth<kMake>[static_cast<std::size_t>(
        std::min(escapeWidth, kTwoByteTopUpWidth + 1))];
}

struct PairReading {
    const PairEntry* table;
    std::int32_t escapeWidth;
};
PairReading pairReading(std::int32_t escapeWidth) {
    return {tableOf<pairTable>(escapeWidth), escapeWidth};
}

// How a pair tops up the window. kAfterLookUp: without a test, after the look-up and from the
// count before the pair: a test for too few bits was mispredicted nearly every time it refilled,
// and this refill stays off the chain from one pair's look-up to the next. kNone: not at all,
// right after a pair that refilled.
//
// Both need kLongestTablePairBits on entry: a pair that refills leaves at least 36 (a wide escape
// takes 20), one that does not comes right after one that does and leaves at least 16, and what
// the block loops read between pairs (a block's mode and its three first bits) is no more than 6,
// or refills first.
enum class PairRefill : std::uint8_t { kAfterLookUp, kNone };

// A wide escape, whose magnitude the table could not hold: its fields after the escape code, the
// sign from the table.
VEXA_FORCE_INLINE Pair readWideEscape(LossyBitReader& reader, std::int32_t sign,
                                      std::int32_t escapeWidth, bool& end) {
    reader.consumeTwoByteTopUp(kEscapeCodeBits);
    const auto magnitude = static_cast<std::int32_t>(reader.readField(escapeWidth));
    end = false;
    return {sign * magnitude, static_cast<std::int32_t>(reader.readField(kRunBits))};
}

template <PairRefill kRefill>
VEXA_FORCE_INLINE Pair readPair(LossyBitReader& reader, PairReading reading, bool& end) {
    const std::uint32_t next = reader.peek(kLongestTablePairBits);
    const PairEntry entry = reading.table[next >> kRunBits];
    if constexpr (kRefill == PairRefill::kAfterLookUp) reader.refill();
    if (entry.bits == 0) [[unlikely]] {
        return readWideEscape(reader, entry.level, reading.escapeWidth, end);
    }
    // At most 16 bits of fields that each top up by two bytes.
    reader.consumeTwoByteTopUp(entry.bits);
    end = entry.bits == 1;
    return {entry.level,
            static_cast<std::int32_t>((next >> (kLongestTablePairBits - entry.bits)) & 15)};
}

// The block loop's pairs: as the pair table, but a short level (at most 8 bits with its run)
// whose next bit is the end-of-block code (the single bit 1) takes that code too, so that the list
// ends with its last pair rather than with one more look-up. Not for a list's 16th pair, which no
// end-of-block code follows.
struct EndingPairEntry {
    std::int8_t level;  // a wide escape's sign
    std::uint8_t bits;  // what the pair consumes with its end: 1 for the end-of-block code alone,
                        // 0 for a wide escape
    std::uint8_t runShift;  // the pair's run is the window's first 16 bits shifted by this
    bool end;               // the list ends with this pair
};
using EndingPairTable = std::array<EndingPairEntry, 1u << kPairIndexBits>;

constexpr EndingPairTable endingPairTable(std::int32_t escapeWidth) {
    const PairTable pairs = pairTable(escapeWidth);
    EndingPairTable table{};
    for (std::uint32_t bits = 0; bits < table.size(); ++bits) {
        const PairEntry pair = pairs[bits];
        EndingPairEntry& entry = table[bits];
        entry = {pair.level, pair.bits,
                 static_cast<std::uint8_t>(kLongestTablePairBits - pair.bits), pair.bits == 1};
        // Short levels only: an escape may have a level of 0, which stops the placement before
        // its end could be told.
        if (classifyPair(bits >> (kPairIndexBits - kPairPeekBits)).kind != PairKind::kLevel) {
            continue;
        }
        if (((bits >> (kPairIndexBits - 1 - pair.bits)) & 1) != 0) {
            entry.bits = static_cast<std::uint8_t>(pair.bits + 1);
            entry.end = true;
        }
    }
    return table;
}

// The block loop's reading: the ending pairs for the placement, the plain pairs for what follows
// it.
struct ListReading {
    const EndingPairEntry* table;
    PairReading plain;
};
ListReading listReading(std::int32_t escapeWidth) {
    return {tableOf<endingPairTable>(escapeWidth), pairReading(escapeWidth)};
}

// readPair over the ending pairs; end is also set by a pair that took the end-of-block code.
template <PairRefill kRefill>
VEXA_FORCE_INLINE Pair readEndingPair(LossyBitReader& reader, const ListReading& reading,
                                      bool& end) {
    const std::uint32_t next = reader.peek(kLongestTablePairBits);
    const EndingPairEntry entry = reading.table[next >> kRunBits];
    if constexpr (kRefill == PairRefill::kAfterLookUp) reader.refill();
    if (entry.bits == 0) [[unlikely]] {
        return readWideEscape(reader, entry.level, reading.plain.escapeWidth, end);
    }
    reader.consumeTwoByteTopUp(entry.bits);
    end = entry.end;
    return {entry.level, static_cast<std::int32_t>((next >> entry.runShift) & 15)};
}

// Coding position -> block entry, as one byte for the placement's single load.
constexpr auto kScanEntries = [] {
    std::array<std::uint8_t, 16> entries{};
    for (std::size_t k = 0; k < 16; ++k) entries[k] = static_cast<std::uint8_t>(kScanOrder[k]);
    return entries;
}();

// The same pairs as readList, each level placed as soon as it is read, as placeLevel places it.
// The reader consumes the whole list whatever the placement does; fits turns false when a level
// would pass position 15. An empty list leaves the block as it was, which carries no meaning while
// no entry is set. Inlined into each block loop, where the reader can stay in registers.
template <typename AfterFirstPair>
VEXA_FORCE_INLINE void readPlacedList(LossyBitReader& reader, const ListReading& reading,
                                      const ShiftedScales& scales, PlacedCoefficients& placed,
                                      bool& fits, AfterFirstPair&& afterFirstPair) {
    bool end = false;
    Pair pair = readEndingPair<PairRefill::kAfterLookUp>(reader, reading, end);
    afterFirstPair();
    std::size_t pairsRead = 1;
    std::uint32_t entries = 0;
    if (pair.level != 0) {
        placed.block = {};
        // Each placed level moves the position on by at least one, so the block fills up (at
        // position 16) before a 17th pair could be read: the count needs no test of its own here.
        std::int32_t position = 0;
        // Places pair; false when the placement stops there.
        const auto place = [&] {
            const std::int32_t at = position + pair.run;
            if (at >= 15) [[unlikely]] {
                // Only the 16th pair can stop here with no pair read after it: the bit it took as
                // an end is the next list's.
                if (end && pairsRead == kCoefficientPairs) {
                    reader.unskipOne();
                    end = false;
                }
                if (at > 15) fits = false;
                if (at == 15) {
                    placed.block[kScanOrder[15]] = pair.level * scales[15];
                    entries |= 1u << kScanOrder[15];
                }
                return false;
            }
            const std::size_t entry = kScanEntries[static_cast<std::size_t>(at)];
            placed.block[entry] = pair.level * scales[static_cast<std::size_t>(at)];
            entries |= kScanEntryBits[static_cast<std::size_t>(at)];
            position = at + 1;
            return true;
        };
        // Two pairs a turn, the second refilling for both: a refill leaves enough for two.
        for (;;) {
            if (!place() || end) break;
            pair = readEndingPair<PairRefill::kNone>(reader, reading, end);
            ++pairsRead;
            if (pair.level == 0 || !place() || end) break;
            pair = readEndingPair<PairRefill::kAfterLookUp>(reader, reading, end);
            ++pairsRead;
            if (pair.level == 0) break;
        }
    }
    placed.entries = entries;
    // Pairs after the placement stopped are read and dropped, by the plain table: the 16th pair
    // may be among them.
    for (; !end && pairsRead < kCoefficientPairs; ++pairsRead) {
        readPair<PairRefill::kAfterLookUp>(reader, reading.plain, end);
    }
}

// A level of at most 11 bits and the block entry it goes to fit one parsed word.
static_assert(*std::max_element(escapeWidthTable.begin(), escapeWidthTable.end()) + 4 <= 15);
// tableOf indexes the pair tables by these widths.
static_assert(*std::min_element(escapeWidthTable.begin(), escapeWidthTable.end()) >= 0);

// The pairs of a list that readPlacedList would place, into words[at + 1] on as level * 16 +
// block entry, with their count at words[at]; returns where the next list goes. The coding
// position is followed as readPlacedList follows it; the rebuilding stage scales the levels. The
// window is refilled as readPlacedList refills it, from the same kLongestTablePairBits on entry.
VEXA_FORCE_INLINE std::size_t readParsedList(LossyBitReader& reader, PairReading reading,
                                             std::span<std::uint16_t> words, std::size_t at,
                                             bool& fits) {
    std::size_t next = at + 1;
    bool end = false;
    Pair pair = readPair<PairRefill::kAfterLookUp>(reader, reading, end);
    std::size_t pairsRead = 1;
    std::int32_t position = 0;
    std::uint16_t last = 0;  // the last pair kept
    // Stores pair; false when the list's placement stops there.
    const auto keep = [&] {
        const std::int32_t placedAt = position + pair.run;
        if (placedAt > 15) [[unlikely]] {
            fits = false;
            return false;
        }
        last = static_cast<std::uint16_t>(pair.level * 16 +
                                          kScanEntries[static_cast<std::size_t>(placedAt)]);
        words[next++] = last;
        position = placedAt + 1;
        return placedAt != 15;
    };
    // As in readPlacedList, the block fills up before a 17th pair could be read, and two pairs
    // a turn share the second's refill.
    if (pair.level != 0) {
        for (;;) {
            if (!keep()) break;
            pair = readPair<PairRefill::kNone>(reader, reading, end);
            ++pairsRead;
            if (pair.level == 0 || !keep()) break;
            pair = readPair<PairRefill::kAfterLookUp>(reader, reading, end);
            ++pairsRead;
            if (pair.level == 0) break;
        }
    }
    // Up to a multiple of kParsedPairGroup, the last pair again: placing it twice changes
    // nothing, and the rebuilding stage then places whole groups, its loop ending after one group
    // for most lists rather than at a count that changes from list to list. The copies stay
    // within the list's 16 pairs; an empty list's are not counted.
    const std::size_t kept = next - at - 1;
    for (std::size_t k = 0; k + 1 < kParsedPairGroup; ++k) {
        words[std::min(next + k, at + kCoefficientPairs)] = last;
    }
    const std::size_t placed = (kept + kParsedPairGroup - 1) & ~(kParsedPairGroup - 1);
    words[at] = static_cast<std::uint16_t>(placed);
    for (; !end && pairsRead < kCoefficientPairs; ++pairsRead) {
        readPair<PairRefill::kAfterLookUp>(reader, reading, end);
    }
    return at + 1 + placed;
}

// Whole groups of a list's pairs never pass its 16.
static_assert(std::has_single_bit(kParsedPairGroup) && kParsedPairGroup <= kCoefficientPairs);

// ShiftedScales by block entry rather than coding position.
using EntryScales = std::array<std::int32_t, 16>;
EntryScales entryScales(const LossyContext& context) {
    const ShiftedScales scales = shiftedScales(context);
    EntryScales byEntry{};
    for (std::size_t k = 0; k < 16; ++k) byEntry[kScanOrder[k]] = scales[k];
    return byEntry;
}

// Places the pairs that readParsedList put at words[at], as placeLevel places them; returns where
// the next list is.
std::size_t placeParsedList(std::span<const std::uint16_t> words, std::size_t at,
                            const EntryScales& scales, PlacedCoefficients& placed) {
    placed.block = {};
    std::uint32_t entries = 0;
    const std::size_t end = at + 1 + words[at];
    for (std::size_t group = at + 1; group < end; group += kParsedPairGroup) {
        for (std::size_t w = group; w < group + kParsedPairGroup; ++w) {
            const auto word = static_cast<std::int16_t>(words[w]);
            const auto entry = static_cast<std::size_t>(word & 15);
            placed.block[entry] = (word >> 4) * scales[entry];
            entries |= 1u << entry;
        }
    }
    placed.entries = entries;
    return end;
}

}  // namespace

void readCoefficientList(LossyBitReader& reader, std::int32_t escapeWidth, CoefficientList& list) {
    readList(reader, escapeWidth, list);
}

void readPlacedCoefficientList(LossyBitReader& reader, std::int32_t escapeWidth,
                               const ShiftedScales& scales, PlacedCoefficients& placed,
                               bool& fits) {
    // The block loop's reader has these bits at every list; a caller's may not.
    reader.ensure(kLongestTablePairBits);
    readPlacedList(reader, listReading(escapeWidth), scales, placed, fits, [] {});
}

namespace {

core::Fault blockFault(core::Reason reason, std::size_t offset, std::size_t column,
                       std::size_t blockRow) {
    return {.reason = reason,
            .site = core::FaultSite::kBitstream,
            .offset = offset,
            .blockX = static_cast<std::int32_t>(column / 4),
            .blockY = static_cast<std::int32_t>(blockRow)};
}

// The first bits of a block's three lists when all three are empty: the end-of-block code is the
// single bit 1.
constexpr std::uint32_t kThreeEmptyLists = 0b111;

// The state of one walk over the blocks, whether into whole planes or a window of them.
class BlockRowDecoder {
  public:
    explicit BlockRowDecoder(LossyContext& context)
        : context_(context),
          planes_{context.planeR, context.planeG, context.planeB},
          reading_(listReading(escapeWidthTable[static_cast<std::size_t>(context.qp)])),
          scales_(shiftedScales(context)),
          reader_{context.stream} {}

    // Whether the next block row may be decoded: nothing failed, and the bits consumed, which
    // never go back, are inside the file (past its end the result can only be a failure, so a
    // truncated stream stops there rather than after the last row).
    bool canGoOn() const { return fits_ && reader_.consumedWithinInput(); }
    bool failed() const { return static_cast<bool>(end_.fault); }

    // Block row blockRow, whose top-left sample is at o of the planes.
    void decode(std::size_t o, std::size_t blockRow) {
        const std::size_t stride = context_.paddedWidth;
        const bool firstRow = blockRow == 0;
        // A local reader can stay in registers across the kernels' indirect calls, which could
        // otherwise reach a member and so make every skip go back to memory.
        LossyBitReader reader = reader_;
        for (std::size_t column = 0; fits_ && column < stride; column += 4, o += 4) {
            // A block that does not fit still has the rest of its lists read, so the reader ends
            // where it would; the planes whose lists were read before it are rebuilt.
            if (!firstRow) {
                // The mode and the first bits of the three lists, from the bits the last pair or
                // block left; the block's refill then covers its first pair, and a row of blocks
                // without pairs never runs the window dry.
                const std::uint32_t head = reader.peek(kModeBits + kPlanes);
                reader.refill();
                reader.consumeField(kModeBits);
                const auto mode = static_cast<PredictionMode>(head >> kPlanes);
                context_.predictBlocks(planes_, o, mode, stride, predictions_);
                // A third of a photograph's blocks are three empty lists, their end-of-block bits
                // alone: one test for the three takes fewer mispredicted branches than three.
                if ((head & kThreeEmptyLists) == kThreeEmptyLists) {
                    reader.consumeTwoByteTopUp(kPlanes);
                    for (std::size_t p = 0; p < kPlanes; ++p) {
                        copyPredictionBlock(predictions_[p], planes_[p].subspan(o), stride);
                    }
                    if (!reader.consumedWithinInput()) [[unlikely]]
                        recordFault(false, reader.consumedBytes(), column, blockRow);
                    continue;
                }
            }
            const auto rebuild = [&](std::size_t p) {
                if (!fits_) return;
                if (firstRow) {
                    // The first row's prediction tells its first block by the offset in its row.
                    reconstructFirstRowBlock(planes_[p].subspan(o - column), column, placed_[p],
                                             context_);
                } else if (placed_[p].entries == 0) {
                    copyPredictionBlock(predictions_[p], planes_[p].subspan(o), stride);
                } else {
                    addPlacedResidual(predictions_[p], placed_[p], planes_[p].subspan(o), context_);
                }
            };
            // Each plane is rebuilt once the next list's first pair is read: its work then
            // comes before the branch that ends that list, which is mispredicted once a list, and
            // goes on while the reader waits for the right path.
            readPlacedList(reader, reading_, scales_, placed_[0], fits_, [] {});
            readPlacedList(reader, reading_, scales_, placed_[1], fits_, [&] { rebuild(0); });
            readPlacedList(reader, reading_, scales_, placed_[2], fits_, [&] { rebuild(1); });
            rebuild(2);
            // The first block whose bits pass the end of the file is where the data ends; a list
            // that does not fit in bits inside the file is damage.
            if (!fits_ || !reader.consumedWithinInput()) [[unlikely]] {
                recordFault(reader.consumedWithinInput(), reader.consumedBytes(), column, blockRow);
            }
        }
        reader_ = reader;
    }

    LossyPlanesEnd finish() {
        end_.exactBlockRows =
            end_.fault ? static_cast<std::size_t>(end_.fault.blockY) : context_.paddedHeight / 4;
        end_.consumedBytes = reader_.consumedBytes();
        context_.bytesLoaded = reader_.bytesLoaded();
        context_.bitsLeft = reader_.bitCount();
        return end_;
    }

  private:
    // The first fault of the walk, at the block of column in blockRow.
    // Given the reader's answers rather than the reader, whose address would otherwise be taken
    // and keep it in memory for the whole loop.
    void recordFault(bool consumedWithinInput, std::size_t consumedBytes, std::size_t column,
                     std::size_t blockRow) {
        if (end_.fault) return;
        end_.fault = consumedWithinInput
                         ? blockFault(core::Reason::kDamaged, kHeaderSize16 + consumedBytes, column,
                                      blockRow)
                         : blockFault(core::Reason::kTruncated,
                                      kHeaderSize16 + context_.stream.size(), column, blockRow);
    }

    LossyContext& context_;
    std::array<std::span<std::uint8_t>, kPlanes> planes_;
    ListReading reading_;
    ShiftedScales scales_;
    LossyBitReader reader_;
    std::array<PlacedCoefficients, kPlanes> placed_;
    std::array<PredictionBlock, kPlanes> predictions_;
    bool fits_ = true;
    LossyPlanesEnd end_;
};

}  // namespace

// How far ahead of a block's words the parse asks for its lines: four cache lines.
constexpr std::size_t kPrefetchWords = 128;

// A hint that the line of p will soon be written: a plain prefetch on targets that have none for
// writing (the baseline x86-64 build), nothing where the compiler has no hint.
inline void prefetchForWriting(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 1);
#else
    static_cast<void>(p);
#endif
}

BlockRowParser::BlockRowParser(const LossyContext& context)
    : escapeWidth_(escapeWidthTable[static_cast<std::size_t>(context.qp)]),
      blocksPerRow_(context.paddedWidth / 4),
      reader_{context.stream},
      streamSize_(context.stream.size()) {}

bool BlockRowParser::parse(std::size_t blockRow, std::span<std::uint16_t> words) {
    const bool firstRow = blockRow == 0;
    const PairReading reading = pairReading(escapeWidth_);
    // A local reader stays in registers: the words' stores could otherwise reach the member.
    LossyBitReader reader = reader_;
    std::size_t at = 0;
    for (std::size_t b = 0; fits_ && b < blocksPerRow_; ++b) {
        // The rebuilding thread has read this slot since it was last filled; asking for its
        // lines ahead keeps the stores from waiting for each to come back.
        prefetchForWriting(&words[std::min(at + kPrefetchWords, words.size() - 1)]);
        // The mode and the first bits of the three lists, from the bits the last pair or block
        // left, as the block loop reads them: the refill then covers the block's first pair, and
        // a row of blocks without pairs never runs the window dry.
        std::uint32_t head;
        std::uint32_t mode = 0;
        if (firstRow) {
            head = reader.peek(kPlanes);
            reader.refill();
        } else {
            head = reader.peek(kModeBits + kPlanes);
            reader.refill();
            reader.consumeField(kModeBits);
            mode = head >> kPlanes;
        }
        // Three empty lists, their end-of-block bits alone, are a third of a photograph's
        // blocks: one test for the three takes fewer mispredicted branches than three lists, and
        // the rebuilding stage is told by its own bit.
        if ((head & kThreeEmptyLists) == kThreeEmptyLists) {
            reader.consumeTwoByteTopUp(kPlanes);
            words[at++] = static_cast<std::uint16_t>(mode | kParsedEmptyBlock);
        } else {
            words[at++] = static_cast<std::uint16_t>(mode);
            for (std::size_t p = 0; p < kPlanes; ++p) {
                at = readParsedList(reader, reading, words, at, fits_);
            }
        }
        // Where the fused walk records its fault and stops: at a list that does not fit, or at
        // the end of the row that ran past the file.
        if ((!fits_ || !reader.consumedWithinInput()) && !end_.fault) [[unlikely]] {
            end_.fault = reader.consumedWithinInput()
                             ? blockFault(core::Reason::kDamaged,
                                          kHeaderSize16 + reader.consumedBytes(), 4 * b, blockRow)
                             : blockFault(core::Reason::kTruncated, kHeaderSize16 + streamSize_,
                                          4 * b, blockRow);
        }
    }
    reader_ = reader;
    return fits_ && !end_.fault;
}

LossyPlanesEnd BlockRowParser::finish(LossyContext& context, std::size_t blockRows) const {
    LossyPlanesEnd end = end_;
    end.exactBlockRows = end.fault ? static_cast<std::size_t>(end.fault.blockY) : blockRows;
    end.consumedBytes = reader_.consumedBytes();
    context.bytesLoaded = reader_.bytesLoaded();
    context.bitsLeft = reader_.bitCount();
    return end;
}

void rebuildBlockRow(const LossyContext& context, std::size_t o, std::size_t blockRow,
                     std::span<const std::uint16_t> words) {
    const std::array<std::span<std::uint8_t>, kPlanes> planes = {context.planeR, context.planeG,
                                                                 context.planeB};
    const std::size_t stride = context.paddedWidth;
    const EntryScales scales = entryScales(context);
    std::array<PredictionBlock, kPlanes> predictions;
    std::array<PlacedCoefficients, kPlanes> placed;
    std::size_t at = 0;
    if (blockRow == 0) {
        for (std::size_t column = 0; column < stride; column += 4, o += 4) {
            if ((words[at++] & kParsedEmptyBlock) != 0) {
                for (PlacedCoefficients& plane : placed) plane.entries = 0;
            } else {
                for (PlacedCoefficients& plane : placed) {
                    at = placeParsedList(words, at, scales, plane);
                }
            }
            for (std::size_t p = 0; p < kPlanes; ++p) {
                reconstructFirstRowBlock(planes[p].subspan(o - column), column, placed[p], context);
            }
        }
        return;
    }
    for (std::size_t column = 0; column < stride; column += 4, o += 4) {
        const std::uint32_t head = words[at++];
        const auto mode = static_cast<PredictionMode>(head & (kParsedEmptyBlock - 1));
        if ((head & kParsedEmptyBlock) != 0) {
            context.predictBlocks(planes, o, mode, stride, predictions);
            for (std::size_t p = 0; p < kPlanes; ++p) {
                copyPredictionBlock(predictions[p], planes[p].subspan(o), stride);
            }
            continue;
        }
        // Placing the lists first keeps the previous block's stores apart from the loads of
        // this block's prediction, which would otherwise wait for them to be forwarded.
        for (PlacedCoefficients& plane : placed) at = placeParsedList(words, at, scales, plane);
        context.predictBlocks(planes, o, mode, stride, predictions);
        for (std::size_t p = 0; p < kPlanes; ++p) {
            if (placed[p].entries == 0) {
                copyPredictionBlock(predictions[p], planes[p].subspan(o), stride);
            } else {
                addPlacedResidual(predictions[p], placed[p], planes[p].subspan(o), context);
            }
        }
    }
}

void moveLossyWindow(const LossyContext& context) {
    const std::size_t stride = context.paddedWidth;
    // What the next block row reads before it rebuilds it must read 0, as in whole planes: the
    // last sample of its first three rows (the left column of its first block) and, in a plane
    // one block wide, its first row (the above-right samples of that block).
    const std::size_t firstRowCleared = stride == 4 ? 4 : 1;
    for (const auto plane : {context.planeR, context.planeG, context.planeB}) {
        std::memmove(plane.data(), plane.data() + 4 * stride, kLossyWindowRowsAbove * stride);
        const auto rows = plane.subspan(kLossyWindowRowsAbove * stride, 3 * stride);
        std::memset(&rows[stride - firstRowCleared], 0, firstRowCleared);
        rows[2 * stride - 1] = 0;
        rows[3 * stride - 1] = 0;
    }
}

LossyPlanesEnd decodeLossyPlanes(LossyContext& context) {
    BlockRowDecoder decoder(context);
    const std::size_t blockRows = context.paddedHeight / 4;
    for (std::size_t row = 0; row < blockRows && decoder.canGoOn(); ++row) {
        decoder.decode(row * 4 * context.paddedWidth, row);
    }
    return decoder.finish();
}

LossyPlanesEnd decodeLossyPlanesInWindow(LossyContext& context, const BlockRowSink& sink) {
    BlockRowDecoder decoder(context);
    const std::size_t stride = context.paddedWidth;
    const std::size_t blockRows = context.paddedHeight / 4;
    for (std::size_t row = 0; row < blockRows && decoder.canGoOn(); ++row) {
        decoder.decode(kLossyWindowRowsAbove * stride, row);
        if (decoder.failed()) break;
        sink(row);
        moveLossyWindow(context);
    }
    return decoder.finish();
}

}  // namespace vexa
