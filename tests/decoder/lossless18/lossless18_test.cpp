// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossless18/lossless18.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

using test::bits;
using test::Bytes;
using test::header18;
using test::vexaFile;

struct Decoded {
    int result;
    std::vector<std::uint32_t> words;
};

Decoded decode(const Bytes& stream, int width, int height) {
    Decoded decoded{0, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
    decoded.result = decodeBitstream18(vexaFile(header18(width, height), {stream}), decoded.words);
    return decoded;
}

std::string escape(std::uint32_t value) {
    std::string code = "0111 ";
    for (int bit = 17; bit >= 0; --bit) code += ((value >> bit) & 1) ? '1' : '0';
    return code + " ";
}

TEST(Lossless18Test, WorkedExample4x4) {
    const Bytes stream = {0x1C, 0xA5, 0x1E, 0x06, 0x23, 0xFF, 0xC0};
    ASSERT_EQ(stream, bits("00" + escape(0x0A51E) + "0000 01 1 0001 000" + std::string(12, '1')));
    const Decoded d = decode(stream, 4, 4);
    EXPECT_EQ(d.result, 0);
    std::vector<std::uint32_t> expected(16, 0x12D47);
    expected[0] = 0x22947;
    expected[1] = expected[2] = 0x22D47;
    EXPECT_EQ(d.words, expected);
}

TEST(Lossless18Test, WorkedCornerRegion2x2) {
    const Decoded d = decode({0x1F, 0xFF, 0xFF, 0xC0}, 2, 2);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.words, (std::vector<std::uint32_t>{0x3FFFF, 0x3FFFF, 0x3FFFF, 0x3FBFF}));
}

TEST(Lossless18Test, RotationMovesBlueLowBitsUp) {
    std::vector<std::uint32_t> words = {0x3FFFF, 0x00001, 0x00004, 0xFFFFFFFF};
    rotatePixelWords18(words);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x3FFFF, 0x10000, 0x00001, 0x3FFFFFFF}));
}

// Sums are not masked to 18 bits: 0 - 1 wraps at 32 bits and is rotated with the rest.
TEST(Lossless18Test, SumsOutside18BitsWrapAt32) {
    const Decoded d = decode(bits("00 0001 000"), 1, 1);  // predictor 0 (top edge), index 8: -1
    EXPECT_EQ(d.words[0], 0x3FFFFFFFu);
}

// Escapes in both pixels of every pair, back to back, in a full block and in edge regions.
TEST(Lossless18Test, EscapesInEveryPositionDecode) {
    for (const auto& size : {std::pair{4, 4}, {3, 4}, {4, 3}, {5, 5}, {1, 1}}) {
        const int width = size.first;
        const int height = size.second;
        std::string stream;
        // Regions in bitstream order; each codes all its pixels as escapes.
        const int count = width * height;
        std::vector<std::uint32_t> values(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            values[static_cast<std::size_t>(i)] =
                static_cast<std::uint32_t>((i * 0x2A5A7 + 0x155) & 0x3FFFF);
        }
        // Walk the regions the decoder's way to lay out the stream.
        const int wr = width % 4, hr = height % 4, wa = width - wr, ha = height - hr;
        auto region = [&](int x0, int y0, int w, int h) {
            stream += "00 ";
            for (int y = y0; y < y0 + h; ++y) {
                for (int x = x0; x < x0 + w; ++x)
                    stream += escape(values[static_cast<std::size_t>(y * width + x)]);
            }
        };
        for (int y0 = 0; y0 < ha; y0 += 4) {
            for (int x0 = 0; x0 < wa; x0 += 4) region(x0, y0, 4, 4);
            if (wr) region(wa, y0, wr, 4);
        }
        if (hr) {
            for (int x0 = 0; x0 < wa; x0 += 4) region(x0, ha, 4, hr);
            if (wr) region(wa, ha, wr, hr);
        }
        const Decoded d = decode(bits(stream), width, height);
        ASSERT_EQ(d.result, 0) << width << "x" << height;
        for (std::uint32_t& v : values) v = ((v & 3) << 16) | (v >> 2);
        EXPECT_EQ(d.words, values) << width << "x" << height;
    }
}

// Column 0 wraps to the end of the row above, decoded only after the block when the image is
// wider than 4, even for widths 5 to 7 where the rest of the band is a right-edge region.
TEST(Lossless18Test, ColumnZeroWrapWaitsForTheRightEdgeRegion) {
    for (const auto& [width, height] : {std::pair{4, 4}, {6, 5}, {8, 4}, {5, 4}}) {
        std::string stream = "00" + escape(0x1234) + std::string(15, '1');
        if (width > 4) stream += "11";                           // rest of block row 0: fill
        if (height % 4) stream += (width > 4 ? "11 11" : "11");  // bottom band: fills
        const Decoded d = decode(bits(stream), width, height);
        ASSERT_EQ(d.result, 0) << width;
        const std::uint32_t rotated = ((0x1234 & 3) << 16) | (0x1234 >> 2);
        for (int y = 0; y < 4; ++y) {
            const std::uint32_t expected = (y == 0 || width == 4) ? rotated : 0;
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(d.words[static_cast<std::size_t>(y * width + x)], expected)
                    << width << "x" << height << " at " << x << "," << y;
            }
        }
    }
}

TEST(Lossless18Test, TruncatedStreamsFail) {
    const Bytes whole = bits("00" + escape(0x2AAAA) + std::string(15, '1'));  // 37 bits, 5 bytes
    EXPECT_EQ(decode(whole, 4, 4).result, 0);
    for (std::size_t keep = 0; keep < whole.size(); ++keep) {
        EXPECT_EQ(
            decode(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)), 4, 4).result, -1)
            << keep;
    }
}

TEST(Lossless18Test, HeaderBytesNineAndTenHaveNoEffect) {
    Bytes file = vexaFile(header18(2, 2), {Bytes{0x1F, 0xFF, 0xFF, 0xC0}});
    file[9] = 1;
    file[10] = 2;
    std::vector<std::uint32_t> words(4);
    EXPECT_EQ(decodeBitstream18(file, words), 0);
    EXPECT_EQ(words[3], 0x3FBFFu);
}

// The image front decodes a band at a time into a window of rows; random streams reach every mode,
// escape and column-0 wrap across band boundaries, and the bytes must be those of the whole-image
// words rotated and packed. A stream cut short fails on both paths.
TEST(Lossless18Test, BandedDecodeMatchesTheWholeImageWalk) {
    std::mt19937 random(18);
    // Small sizes reach every edge case; the wide ones give bands long enough for runs of packing.
    std::vector<int> widths = {16, 17, 67};
    for (int side = 1; side <= 13; ++side) widths.push_back(side);
    for (const int width : widths) {
        for (int height = 1; height <= 13; ++height) {
            Bytes stream(static_cast<std::size_t>(width * height * 3 + 8));
            for (auto& byte : stream) byte = static_cast<std::uint8_t>(random());
            const Bytes file = vexaFile(header18(width, height), {stream});
            const auto count = static_cast<std::size_t>(width * height);
            std::vector<std::uint32_t> words(count);
            ASSERT_EQ(decodeBitstream18(file, words), 0);
            std::vector<std::uint8_t> expected;  // the words come rotated already
            for (const std::uint32_t word : words) {
                for (const int shift : {8, 0, 16}) {
                    expected.push_back(static_cast<std::uint8_t>(word >> shift));
                }
            }
            int decodedWidth = 0;
            int decodedHeight = 0;
            const auto pixels = decode18BitImage(file, &decodedWidth, &decodedHeight);
            ASSERT_NE(pixels, nullptr) << width << "x" << height;
            EXPECT_EQ(std::vector<std::uint8_t>(pixels.get(), pixels.get() + count * 3), expected)
                << width << "x" << height;
        }
    }
    const Bytes cut = vexaFile(header18(9, 9), {Bytes(5, 0x0F)});
    std::vector<std::uint32_t> words(81);
    int width = 0;
    int height = 0;
    EXPECT_EQ(decodeBitstream18(cut, words), -1);
    EXPECT_EQ(decode18BitImage(cut, &width, &height), nullptr);
}

// Every SIMD packing must give the plain reference's bytes for any words, unmasked sums included,
// in runs and in the tails after them, with and without clearing the unused bits; it must also
// leave the bytes after the last pixel alone.
TEST(Lossless18Test, SIMDPackingMatchesThePlainReference) {
    std::vector<core::NamedKernel<PackKernel>> forms;
    if (packPixelWords18RGBHasSIMD()) {
        forms.push_back({"SSE2", [](std::span<const std::uint32_t> words,
                                    std::span<std::uint8_t> bytes, bool clearUnusedBits) {
                             packPixelWords18RGBWith(true, words, bytes, clearUnusedBits);
                         }});
    }
    const PackKernelTargets targets = simdPackKernelsThisProcessorRuns();
    forms.insert(forms.end(), targets.forms.begin(), targets.forms.begin() + targets.count);
    if (forms.empty()) GTEST_SKIP() << "no SIMD packing in this build";
    std::mt19937 random(1818);
    for (const auto& [target, pack] : forms) {
        for (const std::size_t count :
             {0, 1, 3, 4, 15, 16, 17, 31, 33, 63, 64, 65, 127, 128, 200, 1000}) {
            std::vector<std::uint32_t> words(count);
            for (auto& word : words) word = static_cast<std::uint32_t>(random());
            for (const bool clearUnusedBits : {false, true}) {
                std::vector<std::uint8_t> plain(3 * count + 16, 0xA5);
                std::vector<std::uint8_t> simd = plain;
                packPixelWords18RGBWith(false, words, std::span(plain).first(3 * count),
                                        clearUnusedBits);
                pack(words, std::span(simd).first(3 * count), clearUnusedBits);
                EXPECT_EQ(simd, plain)
                    << target << ", " << count << " words, clearing " << clearUnusedBits;
            }
        }
    }
}

}  // namespace
}  // namespace vexa
