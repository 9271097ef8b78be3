// SPDX-License-Identifier: BSD-2-Clause
// Parsing of the lossy bitstream: the reader's fetch rule, the coefficient code, escapes and the
// byte count that the reader's final position gives.
#include "decoder/lossy16/lossy_bitstream.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <string>

#include "tests/decoder/lossy16/lossy_test_support.h"

namespace vexa {
namespace {

using test::bits;
using test::Bytes;
using test::decodeLossyFile;
using test::kGrey;
using test::lossyFile;
using test::rgb565;

// What a list reader needs at one qp: the context, its shifted scales and the escape width.
struct ListSetting {
    LossyContext context;
    ShiftedScales scales;
    std::int32_t escapeWidth;
};
ListSetting atQp(std::int32_t qp) {
    const LossyContext context = *makeLossyContext(4, 4, qp);
    return {context, shiftedScales(context), escapeWidthTable[static_cast<std::size_t>(qp)]};
}

std::size_t consumedBits(const LossyBitReader& reader) {
    return reader.bytesLoaded() * 8 - static_cast<std::size_t>(reader.bitCount());
}

TEST(LossyBitReaderTest, TopsUpToFifteenBitsOnlyWhenAFieldNeedsMore) {
    const Bytes stream = {0xA5, 0x3C, 0xF0, 0x0F, 0x81};
    LossyBitReader reader{stream};
    struct Step {
        std::int32_t width;
        std::uint32_t value;
        std::int32_t bitCount;
        std::size_t bytesLoaded;
    };
    const Step steps[] = {
        {1, 0b1, 15, 2},            // empty: two bytes
        {11, 0b01001010011, 4, 2},  // 15 bits are enough
        {4, 0b1100, 0, 2},          // exactly enough
        {3, 0b111, 13, 4},          // 0 < 3: two bytes
        {0, 0, 13, 4},              // width 0 fetches nothing
        {3, 0b100, 10, 4},          //
        {11, 0b00000011111, 7, 5},  // 10 < 11: one byte, 18 bits, 7 left
        {7, 0b0000001, 0, 5},       //
        {3, 0, 13, 7},              // past the end: zeros
    };
    for (const Step& step : steps) {
        EXPECT_EQ(reader.readField(step.width), step.value) << step.width;
        EXPECT_EQ(reader.bitCount(), step.bitCount);
        EXPECT_EQ(reader.bytesLoaded(), step.bytesLoaded);
    }
}

TEST(CoefficientListTest, ReadsTheShortCodesAndEndsAtEndOfBlock) {
    // -1, +1, +2, -2, then end of block; runs 1, 2, 3, 4.
    const Bytes stream = bits("000 0001 001 0010 011 0011 0100 0100 1");
    LossyBitReader reader{stream};
    CoefficientList list;
    list.levels.fill(9);
    readCoefficientList(reader, escapeWidthTable[28], list);
    EXPECT_EQ((std::array{list.levels[0], list.levels[1], list.levels[2], list.levels[3]}),
              (std::array{-1, 1, 2, -2}));
    EXPECT_EQ((std::array{list.runs[0], list.runs[1], list.runs[2], list.runs[3]}),
              (std::array{1, 2, 3, 4}));
    EXPECT_EQ(list.levels[4], 0);
    EXPECT_EQ(list.levels[5], 9) << "nothing is read or written after the end of block";
    EXPECT_EQ(consumedBits(reader), 30u);
}

TEST(CoefficientListTest, EscapeWidthFollowsTheQuantiserBand) {
    struct Case {
        std::uint8_t qp;
        const char* escape;  // code and magnitude
        std::int32_t level;
        std::size_t width;
    };
    const Case cases[] = {
        {1, "01011 11111111111", 2047, 11},
        {3, "01010 10000000001", -1025, 11},
        {4, "01011 1000000001", 513, 10},
        {21, "01011 10000001", 129, 8},
        {22, "01011 1100100", 100, 7},
        {28, "01010 1111111", -127, 7},
        {29, "01011 111111", 63, 6},
        {46, "01010 1001", -9, 4},
        {47, "01011 111", 7, 3},
        {51, "01010 101", -5, 3},
    };
    for (const Case& c : cases) {
        const Bytes stream = bits(std::string(c.escape) + " 0110 1");
        LossyBitReader reader{stream};
        CoefficientList list;
        readCoefficientList(reader, escapeWidthTable[c.qp], list);
        EXPECT_EQ(list.levels[0], c.level) << "qp " << int{c.qp};
        EXPECT_EQ(list.runs[0], 6) << "qp " << int{c.qp};
        EXPECT_EQ(list.levels[1], 0) << "qp " << int{c.qp};
        EXPECT_EQ(consumedBits(reader), 5 + c.width + 4 + 1) << "qp " << int{c.qp};
    }
}

TEST(CoefficientListTest, EscapeAtQpZeroCarriesNoMagnitudeAndTheListGoesOn) {
    const Bytes stream = bits("01011 0101 001 0000 1");
    LossyBitReader reader{stream};
    CoefficientList list;
    readCoefficientList(reader, escapeWidthTable[0], list);
    EXPECT_EQ(list.levels[0], 0);
    EXPECT_EQ(list.runs[0], 5);
    EXPECT_EQ(list.levels[1], 1);
    EXPECT_EQ(list.levels[2], 0);
    EXPECT_EQ(consumedBits(reader), 17u);
}

TEST(CoefficientListTest, SixteenPairsEndWithoutEndOfBlock) {
    std::string stream;
    for (int i = 0; i < 16; ++i) stream += "001 0000 ";
    stream += "000 0011 1";  // the next list: (-1, run 3), end of block
    const Bytes bytes = bits(stream);
    LossyBitReader reader{bytes};
    CoefficientList first;
    CoefficientList second;
    readCoefficientList(reader, escapeWidthTable[0], first);
    readCoefficientList(reader, escapeWidthTable[0], second);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(first.levels[i], 1) << i;
    EXPECT_EQ(second.levels[0], -1);
    EXPECT_EQ(second.runs[0], 3);
    EXPECT_EQ(second.levels[1], 0);
    EXPECT_EQ(consumedBits(reader), 16u * 7 + 8);
}

// The block loop's reader takes a short pair's end-of-block code with the pair, but not after the
// 16th pair: there the next bit, a 1, is the next list's end-of-block code, whichever way the
// placement of the 16th pair stops (at position 15, or past it).
TEST(CoefficientListTest, BlockLoopReaderLeavesTheNextListsEndAfterSixteenPairs) {
    const auto [context, scales, width] = atQp(24);
    for (const char* last : {"001 0000 ", "001 0001 "}) {
        std::string stream;
        for (int i = 0; i < 15; ++i) stream += "001 0000 ";
        stream += last;
        stream += "1 011 0010 1";  // an empty list, then (2, run 2) and its end of block
        const Bytes bytes = bits(stream);
        LossyBitReader reader{bytes};
        PlacedCoefficients placed;
        bool fits = true;
        readPlacedCoefficientList(reader, width, scales, placed, fits);
        EXPECT_EQ(consumedBits(reader), 16u * 7) << last;
        EXPECT_EQ(fits, last[7] == '0') << last;
        readPlacedCoefficientList(reader, width, scales, placed, fits);
        EXPECT_EQ(placed.entries, 0u) << last;
        EXPECT_EQ(consumedBits(reader), 16u * 7 + 1) << last;
        fits = true;
        readPlacedCoefficientList(reader, width, scales, placed, fits);
        EXPECT_TRUE(fits);
        EXPECT_EQ(placed.entries, 1u << kScanOrder[2]) << last;
        EXPECT_EQ(consumedBits(reader), 16u * 7 + 1 + 8) << last;
    }
}

// The list reader's one-lookup pairs decode as walking the code tree a bit at a time and reading
// each run as its own field through the format's own reader, and leave the same counts: over
// random streams, at every escape width.
TEST(CoefficientListTest, PairLookupMatchesTheTreeWalk) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 2000; ++trial) {
        Bytes stream(64);
        for (auto& byte : stream) byte = static_cast<std::uint8_t>(random());
        const std::int32_t width = escapeWidthTable[static_cast<std::size_t>(trial % 52)];
        LossyBitReader fast{stream};
        test::FormatBitReader walked{stream};
        for (int list = 0; list < 3; ++list) {
            const CoefficientList expected = test::walkCoefficientList(walked, width);
            CoefficientList seen;
            seen.levels.fill(0);
            readCoefficientList(fast, width, seen);
            for (std::size_t i = 0; i < 16 && expected.levels[i] != 0; ++i) {
                ASSERT_EQ(seen.levels[i], expected.levels[i]) << trial << "/" << i;
                ASSERT_EQ(seen.runs[i], expected.runs[i]) << trial << "/" << i;
            }
            ASSERT_EQ(fast.bitCount(), walked.bitCount()) << trial;
            ASSERT_EQ(fast.bytesLoaded(), walked.bytesLoaded()) << trial;
        }
    }
}

// The block loop's reader, which places each level as it reads it, ends where readCoefficientList
// ends and gives the block, the set entries and the fit that placing the read list gives: over
// random streams, at every qp. Streams of mostly one bits make long lists that overflow or fill
// all 16 positions; zero bytes make escapes of magnitude 0.
TEST(CoefficientListTest, PlacedListMatchesReadingThenPlacing) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 3000; ++trial) {
        const auto [context, scales, width] = atQp(trial % 52);
        Bytes stream(96);
        const int style = trial % 3;
        for (auto& byte : stream) {
            const auto value = static_cast<std::uint8_t>(random());
            byte = style == 0 ? value : style == 1 ? (value | 0x6D) : (value & 0x3F);
        }
        LossyBitReader listReader{stream};
        LossyBitReader placedReader{stream};
        PlacedCoefficients placed;
        placed.block.fill(7);  // left over from an earlier block
        for (int list = 0; list < 4; ++list) {
            CoefficientList read;
            readCoefficientList(listReader, width, read);
            PlacedCoefficients expected;
            const bool expectedFits =
                read.levels[0] == 0 || placeCoefficients(read, expected, context);
            bool fits = true;
            readPlacedCoefficientList(placedReader, width, scales, placed, fits);
            ASSERT_EQ(fits, expectedFits) << trial << "/" << list;
            ASSERT_EQ(placedReader.bitCount(), listReader.bitCount()) << trial << "/" << list;
            ASSERT_EQ(placedReader.bytesLoaded(), listReader.bytesLoaded()) << trial;
            ASSERT_EQ(placedReader.consumedBytes(), listReader.consumedBytes()) << trial;
            if (!fits) continue;
            ASSERT_EQ(placed.entries, expected.entries) << trial << "/" << list;
            if (expected.entries == 0) continue;
            ASSERT_EQ(placed.block, expected.block) << trial << "/" << list;
        }
    }
}

// Lists made to reach every path of the block loop's reader: an end of block after any number of
// pairs or none after sixteen, runs that carry the position past 15, escapes of magnitude 0 and of
// the widest magnitude, and (on short codes) pairs that fill the block before the list ends.
std::string generatedLists(std::mt19937& random, std::int32_t escapeWidth, int lists) {
    const char* const shortCodes[] = {"000", "001", "011", "0100"};
    const auto below = [&random](std::uint32_t n) { return random() % n; };
    std::string stream;
    for (int list = 0; list < lists; ++list) {
        const std::uint32_t pairs = below(3) == 0 ? 16 : below(17);
        const std::uint32_t runs = below(4) == 0 ? 16 : 1 + below(3);  // 16: any run
        for (std::uint32_t pair = 0; pair < pairs; ++pair) {
            if (below(5) == 0) {
                stream += below(2) == 0 ? "01010" : "01011";
                const std::uint32_t widest = (1u << escapeWidth) - 1;
                const std::uint32_t magnitude = below(8) == 0   ? 0
                                                : below(4) == 0 ? widest
                                                                : below(widest + 1);
                stream += std::bitset<11>(magnitude).to_string().substr(
                    static_cast<std::size_t>(11 - escapeWidth));
            } else {
                stream += shortCodes[below(4)];
            }
            stream += std::bitset<4>(below(runs)).to_string();
        }
        if (pairs < 16) stream += "1";
    }
    return stream;
}

// The block loop's reader against the format's own reader walking each list a bit at a time, then
// placing it: the same fit, entries and block (while it has an entry), and the same counts after
// every list; the plain one-pair-per-lookup reader keeps the same counts too. Over generated lists
// at every qp, whole and cut short (bytes past the end read as 0).
TEST(CoefficientListTest, BlockLoopReaderMatchesTheFormatsReaderOnGeneratedLists) {
    std::mt19937 random(23);
    for (int trial = 0; trial < 4000; ++trial) {
        const auto [context, scales, width] = atQp(trial % 52);
        constexpr int kLists = 6;
        Bytes stream = bits(generatedLists(random, width, kLists));
        if (trial % 4 == 0) stream.resize(random() % (stream.size() + 1));
        test::FormatBitReader walked{stream};
        LossyBitReader plain{stream};
        LossyBitReader placedReader{stream};
        PlacedCoefficients placed;
        placed.block.fill(7);  // left over from an earlier block
        for (int list = 0; list < kLists; ++list) {
            const CoefficientList expectedList = test::walkCoefficientList(walked, width);
            PlacedCoefficients expected;
            const bool expectedFits =
                expectedList.levels[0] == 0 || placeCoefficients(expectedList, expected, context);
            CoefficientList read;
            readCoefficientList(plain, width, read);
            bool fits = true;
            readPlacedCoefficientList(placedReader, width, scales, placed, fits);
            const std::string where = std::to_string(trial) + "/" + std::to_string(list);
            for (const LossyBitReader* reader : {&plain, &placedReader}) {
                ASSERT_EQ(reader->bitCount(), walked.bitCount()) << where;
                ASSERT_EQ(reader->bytesLoaded(), walked.bytesLoaded()) << where;
                ASSERT_EQ(reader->consumedBytes(), walked.consumedBytes()) << where;
            }
            ASSERT_EQ(fits, expectedFits) << where;
            if (!fits) continue;
            ASSERT_EQ(placed.entries, expected.entries) << where;
            if (expected.entries == 0) continue;
            ASSERT_EQ(placed.block, expected.block) << where;
        }
    }
}

// The three parsing examples: the reader's final position and the byte count that follows.
TEST(LossyDecodeTest, ReaderPositionAndByteCount) {
    struct Case {
        int width;
        int height;
        std::uint8_t qp;
        const char* stream;
        std::size_t bytesLoaded;
        std::int32_t bitsLeft;
        int result;
    };
    const Case cases[] = {
        {4, 4, 0, "1 1 1", 2, 13, 17},
        {4, 4, 28, "1  001 0000 1  01011 0000101 0011 01010 0000010 0000 1", 6, 6, 22},
        {8, 8, 0, "111 111 101 111 011 001 1111 1 1 1", 4, 7, 20},
    };
    for (const Case& c : cases) {
        const auto decode =
            decodeLossyFile(lossyFile(c.width, c.height, c.qp, c.stream), c.width, c.height);
        EXPECT_EQ(decode.bytesLoaded, c.bytesLoaded) << c.stream;
        EXPECT_EQ(decode.bitsLeft, c.bitsLeft) << c.stream;
        EXPECT_EQ(decode.result, c.result) << c.stream;
    }
}

TEST(LossyDecodeTest, SecondExampleLists) {
    const char* stream = "1  001 0000 1  01011 0000101 0011 01010 0000010 0000 1";
    const Bytes bytes = bits(stream);
    LossyBitReader reader{bytes};
    std::array<CoefficientList, 3> lists;
    for (CoefficientList& list : lists) readCoefficientList(reader, escapeWidthTable[28], list);
    EXPECT_EQ(lists[0].levels[0], 0);
    EXPECT_EQ((std::array{lists[1].levels[0], lists[1].runs[0], lists[1].levels[1]}),
              (std::array{1, 0, 0}));
    EXPECT_EQ((std::array{lists[2].levels[0], lists[2].runs[0], lists[2].levels[1],
                          lists[2].runs[1], lists[2].levels[2]}),
              (std::array{5, 3, -2, 0, 0}));
}

// Third example at qp 51: the (+1, run 15) red list of the last block lands at row 3, column 3
// (scale 23 << 8 = 5888), over the Horizontal prediction 128.
TEST(LossyDecodeTest, ThirdExampleRebuildsTheRedBlockOfTheLastBlock) {
    const auto decode =
        decodeLossyFile(lossyFile(8, 8, 51, "111 111 101 111 011 001 1111 1 1 1"), 8, 8);
    ASSERT_EQ(decode.result, 20);
    const int red[4][4] = {
        {151, 82, 174, 105}, {82, 220, 36, 174}, {174, 36, 220, 82}, {105, 174, 82, 151}};
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            const std::uint16_t expected =
                y >= 4 && x >= 4 ? rgb565(red[y - 4][x - 4], 128, 128) : kGrey;
            EXPECT_EQ(decode.pixels[8 * y + x], expected) << y << "," << x;
        }
    }
}

// A row of blocks without pairs (mode and three end-of-block codes alone), longer than the bits
// one fetch holds, then the third example's last block: its red list still finds its bits.
TEST(LossyDecodeTest, ManyBlocksWithoutPairsInARowThenAPair) {
    constexpr int kBlocks = 32;
    std::string stream;
    for (int b = 0; b < kBlocks; ++b) stream += "111 ";
    for (int b = 0; b < kBlocks - 1; ++b) stream += "100 111 ";
    stream += "011 001 1111 1 1 1";
    const auto decode = decodeLossyFile(lossyFile(4 * kBlocks, 8, 51, stream), 4 * kBlocks, 8);
    ASSERT_GT(decode.result, 0);
    const int red[4][4] = {
        {151, 82, 174, 105}, {82, 220, 36, 174}, {174, 36, 220, 82}, {105, 174, 82, 151}};
    constexpr std::size_t kLastBlock = 4 * (kBlocks - 1);
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 4 * kBlocks; ++x) {
            const std::uint16_t expected =
                y >= 4 && x >= kLastBlock ? rgb565(red[y - 4][x - kLastBlock], 128, 128) : kGrey;
            ASSERT_EQ(decode.pixels[4 * kBlocks * y + x], expected) << y << "," << x;
        }
    }
}

TEST(LossyDecodeTest, EveryBlockOfALaterRowReadsAMode) {
    // 4 x 8: the only block of block row 1 is also its first; mode 4 (Vertical) then three
    // empty lists. Without the mode, its first list would read "100" as end of block.
    const auto decode = decodeLossyFile(lossyFile(4, 8, 0, "111 100 111"), 4, 8);
    EXPECT_EQ(decode.result, 18);
    EXPECT_EQ(decode.bytesLoaded, 2u);
    EXPECT_EQ(decode.bitsLeft, 7);
}

}  // namespace
}  // namespace vexa
