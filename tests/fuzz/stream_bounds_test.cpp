// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/stream_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/run_tool.h"
#include "tests/support/test_files.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

using test::Bytes;
using test::header16;
using test::header18;
using test::vexaFile;

ImageHeader lossy(int width, int height) {
    return header16(width, height, 24, 0, 1);
}

struct BoundCase {
    const char* name;
    ImageHeader header;
    ImageType family;
    std::size_t bits;  // the fewest bits the coding can take
};

// Regions are counted with the edge regions, lossy blocks over the padded sizes, and the first
// lossy block row costs half as much as the others.
const BoundCase kCases[] = {
    {"lossless16 4x4: one block", header16(4, 4), kType16Bit, 2},
    {"lossless16 5x5: block, right, bottom, corner", header16(5, 5), kType16Bit, 8},
    {"lossless16 9x9", header16(9, 9), kType16Bit, 18},
    {"lossless16 1x1", header16(1, 1), kType16Bit, 2},
    {"lossless16 32767x4", header16(32767, 4), kType16Bit, 8192 * 2},
    {"lossless18 4x4", header18(4, 4), kType18Bit, 2},
    {"lossless18 6x13", header18(6, 13), kType18Bit, 2 * 4 * 2},
    {"lossless18 ignores the lossy flag", header16(8, 8, 0, 0, 1), kType18Bit, 8},
    {"lossy 4x4", lossy(4, 4), kType16Bit, 3},
    {"lossy 8x8", lossy(8, 8), kType16Bit, 2 * 3 + 2 * 6},
    {"lossy 5x5 pads to 8x8", lossy(5, 5), kType16Bit, 2 * 3 + 2 * 6},
    {"lossy 4x32767", lossy(4, 32767), kType16Bit, 3 + 8191 * 6},
    {"lossy 32767x32767", lossy(32767, 32767), kType16Bit, 8192 * 3 + 8191 * 8192 * 6},
};

TEST(StreamBoundsTest, ShortestFileThatCanHoldTheStreamIsAcceptedOneByteLessIsNot) {
    for (const BoundCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(minimumStreamBits(c.header, c.family), c.bits);
        const std::size_t header = c.family == kType18Bit ? kHeaderSize18 : kHeaderSize16;
        const std::size_t shortest = header + (c.bits + 7) / 8;
        EXPECT_TRUE(streamCanHold(c.header, c.family, shortest));
        EXPECT_TRUE(streamCanHold(c.header, c.family, shortest + 1000));
        EXPECT_FALSE(streamCanHold(c.header, c.family, shortest - 1));
        EXPECT_FALSE(streamCanHold(c.header, c.family, 0));
    }
}

TEST(StreamBoundsTest, HugeSizesInATinyFileAreRefusedThroughTheFront) {
    for (const Bytes& file : {vexaFile(header16(32767, 32767, 0, 16), {Bytes(4, 0xFF)}),
                              vexaFile(lossy(32767, 32767), {Bytes(4, 0xFF)}),
                              vexaFile(header18(32767, 32767), {Bytes(4, 0xFF)}),
                              vexaFile(header18(-32768, 32767), {Bytes(4, 0xFF)})}) {
        int width = 0;
        int height = 0;
        EXPECT_EQ(decodeImage(file, getImageType(file), &width, &height), nullptr);
    }
}

// Refused before decoding: a caller's buffer keeps every value it held, which a decoder that ran
// into the truncation would have overwritten, and the last errors are those of real header faults.
TEST(StreamBoundsTest, LibraryRefusesBeforeTouchingTheCallersBuffer) {
    const int lastError16 = getLastError16();
    const int lastError18 = getLastError18();
    constexpr std::size_t kPixels = 12 * 12;  // nine regions, 18 bits: needs three bytes
    const Bytes fills(2, 0xFF);               // eight fill regions

    std::vector<std::uint16_t> out16(kPixels, 0xBEEF);
    EXPECT_EQ(decodeBitstream16(vexaFile(header16(12, 12, 0, 16), {fills}), out16), -1);
    EXPECT_TRUE(std::all_of(out16.begin(), out16.end(), [](auto v) { return v == 0xBEEF; }));

    std::vector<std::uint16_t> lossyOut(kPixels, 0xBEEF);  // 3 * 3 + 6 * 6 = 45 bits: six bytes
    EXPECT_EQ(decodeBitstream16(vexaFile(lossy(12, 12), {Bytes(5, 0xFF)}), lossyOut), -1);
    EXPECT_TRUE(std::all_of(lossyOut.begin(), lossyOut.end(), [](auto v) { return v == 0xBEEF; }));

    std::vector<std::uint32_t> out18(kPixels, 0xBEEF);
    EXPECT_EQ(decodeBitstream18(vexaFile(header18(12, 12), {fills}), out18), -1);
    EXPECT_TRUE(std::all_of(out18.begin(), out18.end(), [](auto v) { return v == 0xBEEF; }));

    EXPECT_EQ(getLastError16(), lastError16);
    EXPECT_EQ(getLastError18(), lastError18);

    // One byte more and the same streams decode.
    EXPECT_GT(decodeBitstream16(vexaFile(header16(12, 12, 0, 16), {Bytes(3, 0xFF)}), out16), 0);
    EXPECT_GT(decodeBitstream16(vexaFile(lossy(12, 12), {Bytes(6, 0xFF)}), lossyOut), 0);
    EXPECT_EQ(decodeBitstream18(vexaFile(header18(12, 12), {Bytes(3, 0xFF)}), out18), 0);
}

TEST(StreamBoundsTest, ConverterReportsTheRefusalAsADecodingFailure) {
    const test::ScratchDir dir;
    test::writeBytes(dir / "huge.vxi", vexaFile(header18(32767, 32767), {Bytes(64, 0xFF)}));
    const test::ToolRun run = test::runTool(dir.path(), VEXA_TO_BMP_PATH, {"huge.vxi"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "ERROR : -1\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "huge.bmp"));
}

}  // namespace
}  // namespace vexa
