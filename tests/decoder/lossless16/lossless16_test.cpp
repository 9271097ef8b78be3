// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoder/lossless16/lossless16.h"
#include "tests/support/test_files.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

using test::bits;
using test::Bytes;
using test::header16;
using test::vexaFile;

struct Decoded {
    int result;
    std::vector<std::uint16_t> pixels;
};

Decoded decode(const Bytes& file, int width, int height) {
    Decoded decoded{0, std::vector<std::uint16_t>(static_cast<std::size_t>(width * height))};
    decoded.result = decodeBitstream16(file, decoded.pixels);
    return decoded;
}

// Block mode 00, pixel 0 escaped, pixel 1 +2048, pixel 2 same, pixel 3 +1, pixels 4..15 same.
const Bytes kWorked4x4Stream = bits("00 0111 0000 01 1 0001 011 1111 1111 1111");

TEST(Lossless16Test, WorkedExampleWithEitherTable) {
    const Bytes escapes = {0x34, 0x12};
    ASSERT_EQ(kWorked4x4Stream, (Bytes{0x1C, 0x18, 0xBF, 0xFF}));

    const Decoded a = decode(vexaFile(header16(4, 4, 0, 20), {kWorked4x4Stream, escapes}), 4, 4);
    EXPECT_EQ(a.result, 22);
    std::vector<std::uint16_t> expected(16, 0x1A35);
    expected[0] = 0x1234;
    expected[1] = expected[2] = 0x1A34;
    EXPECT_EQ(a.pixels, expected);

    const Decoded b = decode(vexaFile(header16(4, 4, 2, 20), {kWorked4x4Stream, escapes}), 4, 4);
    EXPECT_EQ(b.result, 22);
    expected.assign(16, 0x2236);
    expected[0] = 0x1234;
    expected[1] = expected[2] = 0x2234;
    EXPECT_EQ(b.pixels, expected);
}

TEST(Lossless16Test, TableSelectOtherThanTwoMeansTableA) {
    const Bytes escapes = {0x34, 0x12};
    for (const std::uint8_t select : {0, 1, 3, 255}) {
        const auto file = vexaFile(header16(4, 4, select, 20), {kWorked4x4Stream, escapes});
        EXPECT_EQ(decode(file, 4, 4).pixels[3], 0x1A35) << int{select};
    }
}

TEST(Lossless16Test, WorkedEdgeExample5x5) {
    const Bytes stream = {0x1F, 0xBF, 0x7E, 0xFF, 0x7C, 0x04};
    const Bytes escapes = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44};
    const Decoded d = decode(vexaFile(header16(5, 5, 0, 22), {stream, escapes}), 5, 5);
    EXPECT_EQ(d.result, 30);
    const std::uint16_t rows[] = {0x1111, 0x2222, 0x3333, 0x4444};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(d.pixels[static_cast<std::size_t>(y * 5 + x)], rows[y]);
    }
    const std::vector<std::uint16_t> lastRow(d.pixels.end() - 5, d.pixels.end());
    EXPECT_EQ(lastRow, (std::vector<std::uint16_t>{0x4444, 0x4444, 0x4444, 0x4444, 0x4C44}));
}

// A first block that escapes pixel 0 and codes the other 15 as "same", left prediction. In column
// 0 the left source of rows 1..3 is the end of the row above, which is decoded only later when the
// image is wider than 4 (the right-edge region comes after the block), so those rows stay 0.
TEST(Lossless16Test, ColumnZeroWrapsToTheEndOfTheRowAbove) {
    const Bytes escapes = {0x21, 0x43};
    struct Case {
        int width;
        int height;
    };
    const Case cases[] = {
        {4, 4},
        {8, 4},
        {5, 4},
        {7, 4},
    };
    for (const Case& c : cases) {
        const Bytes stream = bits("00 0111 111111111111111" + std::string(c.width > 4 ? "11" : ""));
        const auto offset = static_cast<std::uint32_t>(16 + stream.size());
        const Decoded d = decode(
            vexaFile(header16(c.width, c.height, 0, offset), {stream, escapes}), c.width, c.height);
        ASSERT_GT(d.result, 0) << c.width;
        for (int y = 0; y < 4; ++y) {
            const std::uint16_t expected = (y == 0 || c.width == 4) ? 0x4321 : 0;
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(d.pixels[static_cast<std::size_t>(y * c.width + x)], expected)
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
    }
}

// Up-left prediction in column 0 reads the end of the row two above: rows 0 and 1 of a later
// block row find it decoded, rows 2 and 3 still find 0.
TEST(Lossless16Test, UpLeftInColumnZeroOfALaterBlockRow) {
    // 8 x 8: block (0,0) all escapes would be long; instead fill everything of block row 0 from
    // escapes in the first pixel of each row of its two blocks.
    const std::string escapeRowThenSame = "0111 111";
    std::string first;
    for (int r = 0; r < 4; ++r) first += escapeRowThenSame;
    const std::string stream = "00" + first + "00" + first + "10" + std::string(16, '1') + "11";
    Bytes escapes;
    for (int i = 0; i < 8; ++i) {
        escapes.push_back(static_cast<std::uint8_t>(i + 1));
        escapes.push_back(0);
    }
    const Bytes coded = bits(stream);
    const auto offset = static_cast<std::uint32_t>(16 + coded.size());
    const Decoded d = decode(vexaFile(header16(8, 8, 0, offset), {coded, escapes}), 8, 8);
    ASSERT_GT(d.result, 0);
    // Row 3 ends with escape 8 (second block, row 3); row 2 ends with escape 7.
    EXPECT_EQ(d.pixels[4 * 8 + 0], 7);  // row 4, col 0 <- index 4*8-9 = row 2, col 7
    EXPECT_EQ(d.pixels[5 * 8 + 0], 8);  // row 5, col 0 <- row 3, col 7
    EXPECT_EQ(d.pixels[6 * 8 + 0], 0);  // row 6, col 0 <- row 4, col 7: not decoded yet
    EXPECT_EQ(d.pixels[7 * 8 + 0], 0);
    EXPECT_EQ(d.pixels[4 * 8 + 1], 4);  // row 4, col 1 <- row 3, col 0
}

// A fill block copies the element before each of its rows: the left neighbour, or in column 0 the
// end of the row above, which in a later block row is decoded only for row 0.
TEST(Lossless16Test, FillBlocks) {
    std::string stream = "00";
    for (int r = 0; r < 4; ++r) stream += "0111 111";
    stream += "11";  // block (1,0): fill from its left neighbours
    stream += "11";  // block (0,1): fill in column 0
    stream += "11";  // block (1,1)
    Bytes escapes;
    for (int i = 0; i < 4; ++i) {
        escapes.push_back(static_cast<std::uint8_t>(0x10 + i));
        escapes.push_back(0xA0);
    }
    const Bytes coded = bits(stream);
    const auto offset = static_cast<std::uint32_t>(16 + coded.size());
    const Decoded d = decode(vexaFile(header16(8, 8, 0, offset), {coded, escapes}), 8, 8);
    ASSERT_GT(d.result, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            std::uint16_t expected = 0;
            if (y < 4) expected = static_cast<std::uint16_t>(0xA010 + y);
            if (y == 4) expected = 0xA013;
            EXPECT_EQ(d.pixels[static_cast<std::size_t>(y * 8 + x)], expected) << x << "," << y;
        }
    }
}

TEST(Lossless16Test, DeltasWrapAt16Bits) {
    // 1 x 2 image: escape 0x0000 then index 10 (-1); a 1 x 2 image of 0xFFFF then index 11 (+1).
    const Decoded down = decode(
        vexaFile(header16(2, 1, 0, 18), {bits("00 0111 0001 010"), Bytes{0x00, 0x00}}), 2, 1);
    EXPECT_EQ(down.pixels, (std::vector<std::uint16_t>{0x0000, 0xFFFF}));
    const Decoded up = decode(
        vexaFile(header16(2, 1, 0, 18), {bits("00 0111 0001 011"), Bytes{0xFF, 0xFF}}), 2, 1);
    EXPECT_EQ(up.pixels, (std::vector<std::uint16_t>{0xFFFF, 0x0000}));
}

// Sources before the start of the array read as 0 in every mode.
TEST(Lossless16Test, TopEdgeSourcesReadAsZero) {
    struct Case {
        const char* stream;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"00 0000 01", 2048},  // left of (0, 0), plus 2048
        {"01 0000 01", 2048},  // up
        {"10 0000 01", 2048},  // up-left
        {"11", 0},             // fill
        {"00 1", 0},           // same as a missing predictor
    };
    for (const Case& c : cases) {
        const Decoded d = decode(vexaFile(header16(1, 1, 0, 100), {bits(c.stream)}), 1, 1);
        EXPECT_EQ(d.result, 100) << c.stream;
        EXPECT_EQ(d.pixels[0], c.expected) << c.stream;
    }
}

TEST(Lossless16Test, ThreeByThreeIsOneCornerRegionWithColumnZeroFromTheRowAbove) {
    // Pixel 0 escaped, pixels 1..8 "same" with left prediction: column 0 of rows 1 and 2 reads the
    // last pixel of the row above, already decoded.
    const Decoded d = decode(
        vexaFile(header16(3, 3, 0, 18), {bits("00 0111 11111111"), Bytes{0x05, 0x00}}), 3, 3);
    EXPECT_EQ(d.result, 20);
    EXPECT_EQ(d.pixels, std::vector<std::uint16_t>(9, 5));
}

// 8 x 6: the two bottom-edge regions each escape pixel 0 and code the rest as "same". Image row 5
// in column 0 reads column 7 of row 4, which the second region decodes later.
TEST(Lossless16Test, BottomBandColumnZeroWaitsForTheLastRegion) {
    std::string stream;
    for (int b = 0; b < 2; ++b) stream += "11";  // block row 0: two fills of 0
    for (int b = 0; b < 2; ++b) stream += "00 0111 1111111";
    const Bytes coded = bits(stream);
    const auto offset = static_cast<std::uint32_t>(16 + coded.size());
    const Decoded d =
        decode(vexaFile(header16(8, 6, 0, offset), {coded, Bytes{0x01, 0x00, 0x02, 0x00}}), 8, 6);
    ASSERT_GT(d.result, 0);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(d.pixels[static_cast<std::size_t>(4 * 8 + x)], x < 4 ? 1 : 2);
        EXPECT_EQ(d.pixels[static_cast<std::size_t>(5 * 8 + x)], 0);
    }
}

TEST(Lossless16Test, ResultIsTheEscapeStreamEndOrMinusOne) {
    // No escapes: the result is escapeOffset itself, and -1 when that is not positive as int32.
    EXPECT_EQ(decode(vexaFile(header16(4, 4, 0, 40), {bits("11")}), 4, 4).result, 40);
    EXPECT_EQ(decode(vexaFile(header16(4, 4, 0, 0), {bits("11")}), 4, 4).result, -1);
    EXPECT_EQ(decode(vexaFile(header16(4, 4, 0, 0x80000000u), {bits("11")}), 4, 4).result, -1);
}

TEST(Lossless16Test, TruncationFails) {
    // 23 bits: a delta for pixel 0 and fifteen "same" codes; escapeOffset points into the header.
    const Bytes stream = bits("00 0000 01 111111111111111");
    ASSERT_EQ(stream.size(), 3u);
    EXPECT_EQ(decode(vexaFile(header16(4, 4, 0, 10), {stream}), 4, 4).result, 10);
    const Bytes cut(stream.begin(), stream.end() - 1);
    EXPECT_EQ(decode(vexaFile(header16(4, 4, 0, 10), {cut}), 4, 4).result, -1);

    // The escape value lies partly past the end of the file.
    const Bytes file = vexaFile(header16(4, 4, 0, 20), {kWorked4x4Stream, Bytes{0x34}});
    EXPECT_EQ(decode(file, 4, 4).result, -1);
    // An escapeOffset outside the file is harmless when no escape is read.
    EXPECT_EQ(decode(vexaFile(header16(4, 4, 0, 5000), {bits("11")}), 4, 4).result, 5000);
}

// The converter decodes a band at a time into a window of rows that still hold the band before,
// and decode16BitImage into memory it does not clear; random streams reach every mode, escape and
// column-0 wrap across band boundaries, and both must give the pixels of the whole-image walk over
// zeros. A stream cut short fails on both paths.
TEST(Lossless16Test, BandedDecodeMatchesTheWholeImageWalk) {
    std::mt19937 random(16);
    std::vector<int> widths = {16, 17, 67};
    for (int side = 1; side <= 13; ++side) widths.push_back(side);
    for (const int width : widths) {
        for (int height = 1; height <= 13; ++height) {
            Bytes stream(static_cast<std::size_t>(width * height * 2 + 8));
            for (auto& byte : stream) byte = static_cast<std::uint8_t>(random());
            // Escapes read from the stream's own bytes, so that every one lies inside the file.
            const Bytes file = vexaFile(header16(width, height, 0, 16), {stream});
            const core::Lossless16Params params{width, height, 0, 16};
            const auto count = static_cast<std::size_t>(width * height);
            std::vector<std::uint16_t> whole(count);
            const auto wholeResult = core::decodeLossless16(file, params, whole);
            std::vector<std::uint16_t> overGarbage(count);
            for (auto& pixel : overGarbage) pixel = static_cast<std::uint16_t>(random() | 1);
            core::decodeLossless16(file, params, overGarbage, core::OutputStart::kUninitialized);
            EXPECT_EQ(overGarbage, whole) << width << "x" << height;
            std::vector<std::uint16_t> banded(count);
            auto take = [&](std::size_t firstRow, std::size_t rows,
                            std::span<const std::uint8_t> band) {
                ASSERT_EQ(band.size(), rows * static_cast<std::size_t>(width) * 2);
                std::memcpy(banded.data() + firstRow * static_cast<std::size_t>(width), band.data(),
                            band.size());
            };
            const auto bandedResult =
                core::decodeLossless16Bands(file, params, core::Allocator{}, core::BandSink(take));
            ASSERT_FALSE(wholeResult.fault) << width << "x" << height;
            ASSERT_FALSE(bandedResult.fault) << width << "x" << height;
            EXPECT_EQ(banded, whole) << width << "x" << height;
            EXPECT_EQ(bandedResult.escapeEnd, wholeResult.escapeEnd) << width << "x" << height;
        }
    }
    const Bytes cut = vexaFile(header16(9, 9, 0, 16), {Bytes(5, 0x0F)});
    const core::Lossless16Params params{9, 9, 0, 16};
    std::vector<std::uint16_t> pixels(81);
    EXPECT_TRUE(core::decodeLossless16(cut, params, pixels).fault);
    auto ignore = [](std::size_t, std::size_t, std::span<const std::uint8_t>) {};
    EXPECT_TRUE(
        core::decodeLossless16Bands(cut, params, core::Allocator{}, core::BandSink(ignore)).fault);
}

}  // namespace
}  // namespace vexa
