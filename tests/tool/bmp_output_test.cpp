// SPDX-License-Identifier: BSD-2-Clause
#include "tool/bmp_output.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "tests/support/run_tool.h"

namespace vexa {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies size elements out of the buffer. The caller must know the length, and must pass a buffer
// that is not null unless size is 0.
Bytes toVector(const OwnedBuffer<std::uint8_t>& buffer, std::size_t size) {
    return Bytes(buffer.get(), buffer.get() + size);
}

TEST(BmpOutputTest, WidensRGB565WithoutRepeatingHighBits) {
    // Each pixel is stored low byte first: 0x00, 0xF8 is 0xF800, whose red field 31 becomes 31 <<
    // 3 = 248. White therefore widens to 248, 252, 248 and not to 255.
    const Bytes pixels = {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00};
    const auto rgb = convertToRGB888(1, 4, 1, pixels);
    EXPECT_EQ(toVector(rgb, 12), (Bytes{248, 252, 248, 248, 0, 0, 0, 252, 0, 0, 0, 248}));
}

TEST(BmpOutputTest, Widens18RGBForTypesTwoAndThree) {
    // A pixel is 8 bits, 8 bits, then 2 bits in the low end of the third byte: 0x03, 0xF0, 0x00
    // joins to 0x00FC0, which is green 63 and widens to 252. The last pixel differs from the first
    // only in the upper six bits of its third byte, which must not matter.
    const Bytes pixels = {0xFF, 0xFF, 0x03, 0xFC, 0x00, 0x00, 0x03, 0xF0,
                          0x00, 0x00, 0x0F, 0x03, 0xFF, 0xFF, 0xFF};
    const Bytes expected = {252, 252, 252, 252, 0, 0, 0, 252, 0, 0, 0, 252, 252, 252, 252};
    for (const int type : {2, 3})
        EXPECT_EQ(toVector(convertToRGB888(type, 5, 1, pixels), 15), expected);
    for (const int type : {0, 4, 255}) EXPECT_EQ(convertToRGB888(type, 5, 1, pixels), nullptr);
}

// Whole runs of pixels take a different path from the last few: every RGB565 value, and 18RGB
// pixels over a pixel count that is no multiple of the run, must widen as the per-pixel rule says.
TEST(BmpOutputTest, WideningMatchesThePerPixelRuleOverLongImages) {
    Bytes rgb565;
    // All 65536 values, low byte first, fill a 256 x 256 image exactly.
    for (std::uint32_t value = 0; value < 65536; ++value) {
        rgb565.push_back(static_cast<std::uint8_t>(value));
        rgb565.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    Bytes expected;
    for (std::uint32_t value = 0; value < 65536; ++value) {
        expected.push_back(static_cast<std::uint8_t>((value >> 11) << 3));
        expected.push_back(static_cast<std::uint8_t>(((value >> 5) & 63) << 2));
        expected.push_back(static_cast<std::uint8_t>((value & 31) << 3));
    }
    EXPECT_EQ(toVector(convertToRGB888(1, 256, 256, rgb565), expected.size()), expected);

    Bytes packed;
    expected.clear();
    for (std::uint32_t i = 0; i < 67 * 3; ++i) {
        // The product wraps modulo 2^32 and the shift keeps its top 18 bits, so neighbouring
        // pixels get widely spread values that are the same on every run.
        const std::uint32_t rgb666 = (i * 2654435761u) >> 14;  // 18 bits
        packed.push_back(static_cast<std::uint8_t>(rgb666 >> 10));
        packed.push_back(static_cast<std::uint8_t>(rgb666 >> 2));
        packed.push_back(static_cast<std::uint8_t>(rgb666 & 3));
        // Red, green and blue sit at bits 12, 6 and 0, six bits each.
        for (const int shift : {12, 6, 0}) {
            expected.push_back(static_cast<std::uint8_t>(((rgb666 >> shift) & 63) << 2));
        }
    }
    EXPECT_EQ(toVector(convertToRGB888(2, 67, 3, packed), expected.size()), expected);
}

// The stages read and write only the span they are given: a span one byte short of its sizes, or
// negative sizes, is refused and left as it was.
TEST(BmpOutputTest, StagesRefuseSpansThatDoNotHoldTheirSizes) {
    // An image of 5 x 3 has 15 pixels, so 30 bytes of RGB565 or 45 bytes of three-byte pixels are
    // needed; these hold 29 and 44.
    const Bytes rgb565(2 * 15 - 1, 7);
    const Bytes packed(3 * 15 - 1, 7);
    EXPECT_EQ(convertToRGB888(1, 5, 3, rgb565), nullptr);
    EXPECT_EQ(convertToRGB888(2, 5, 3, packed), nullptr);
    Bytes rgb = packed;
    EXPECT_FALSE(swapRedBlue(5, 3, rgb));
    EXPECT_EQ(rgb, packed);
    EXPECT_EQ(flipAndPadRows(5, 3, rgb), nullptr);
    // Only one size is negative in each pair, so width and height are each shown to be checked.
    for (const auto& [width, height] : {std::pair{-1, 3}, std::pair{5, -1}}) {
        EXPECT_EQ(convertToRGB888(1, width, height, rgb565), nullptr);
        EXPECT_FALSE(swapRedBlue(width, height, rgb));
        EXPECT_EQ(flipAndPadRows(width, height, rgb), nullptr);
    }
}

TEST(BmpOutputTest, SwapsRedAndBlueInPlace) {
    Bytes pixels = {1, 2, 3, 4, 5, 6};
    swapRedBlue(2, 1, pixels);
    EXPECT_EQ(pixels, (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST(BmpOutputTest, RowsArePaddedToFourBytes) {
    // Rows of 3, 6, 9, 12 and 15 bytes rounded up to a multiple of four; 12 stays as it is.
    const std::array<std::size_t, 5> lengths = {4, 8, 12, 12, 16};
    for (int width = 1; width <= 5; ++width) {
        EXPECT_EQ(paddedRowLength(width), lengths[static_cast<std::size_t>(width - 1)]) << width;
    }
    // The remainder counts the bytes in the row's last group of four, so a full row of 12 bytes
    // gives 4 and not 0, while 15 bytes give 3.
    EXPECT_EQ(rowRemainder(4), 4);
    EXPECT_EQ(rowRemainder(5), 3);
}

TEST(BmpOutputTest, RowsAreStoredBottomUpWithZeroPadding) {
    const Bytes pixels = {1, 2, 3, 4, 5, 6};  // 1 x 2: top row 1 2 3, bottom row 4 5 6
    const auto rows = flipAndPadRows(1, 2, pixels);
    EXPECT_EQ(toVector(rows, 8), (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(BmpOutputTest, HeaderOfAOnePixelImage) {
    std::array<std::uint8_t, kBMPHeaderSize> header;
    // Filled with a value other than zero, so that a header byte the function leaves unwritten
    // shows up in the comparison.
    header.fill(0xEE);
    EXPECT_EQ(setBMPHeader(1, 1, rowRemainder(1), header), 0);
    // Little-endian fields: file size 0x3A = 58, which is 54 header bytes and one padded row of 4,
    // pixel offset 0x36 = 54, info header size 0x28 = 40, and 0x18 = 24 bits a pixel.
    const Bytes expected = {0x42, 0x4D, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0,    0, 0,
                            0x28, 0,    0,    0, 1, 0, 0, 0, 1, 0, 0,    0,    1, 0,
                            0x18, 0,    0,    0, 0, 0, 4, 0, 0, 0, 0x12, 0x0B, 0, 0,
                            0x12, 0x0B, 0,    0, 0, 0, 0, 0, 0, 0, 0,    0};
    EXPECT_EQ(Bytes(header.begin(), header.end()), expected);
}

// The largest image: sizes near 3.2e9 still fit the header's 32-bit fields.
TEST(BmpOutputTest, HeaderOfTheLargestImage) {
    std::array<std::uint8_t, kBMPHeaderSize> header{};
    setBMPHeader(32767, 32767, rowRemainder(32767), header);
    // A row of 98301 bytes pads to 98304, and 32767 rows make 3221127168 bytes: past a signed
    // 32-bit integer but within an unsigned one.
    const std::uint64_t imageSize = paddedRowLength(32767) * 32767ull;
    // Reads four bytes, lowest first. Each is widened before its shift, since a top byte of 0x80
    // or more shifted by 24 would not fit an int.
    auto field = [&](std::size_t offset) {
        return std::uint64_t{header[offset]} | std::uint64_t{header[offset + 1]} << 8 |
               std::uint64_t{header[offset + 2]} << 16 | std::uint64_t{header[offset + 3]} << 24;
    };
    EXPECT_EQ(field(34), imageSize);
    EXPECT_EQ(field(2), imageSize + 54);
}

TEST(BmpOutputTest, PixelWordFileRepacksAndFillsShortFilesWith0xFF) {
    test::ScratchDir dir;
    test::writeBytes(dir / "words", Bytes{0x11, 0x22, 0x33, 0x44, 0x55});
    Bytes out(6, 0);
    EXPECT_EQ(convertHexTo18RGB((dir / "words").c_str(), 2, 1, out), 0);
    // Each four-byte word gives its bytes 1, 0 and 2, and byte 3 is dropped: 11 22 33 44 becomes
    // 22 11 33. The second word has only 0x55, so its missing bytes read as 0xFF.
    EXPECT_EQ(out, (Bytes{0x22, 0x11, 0x33, 0xFF, 0x55, 0xFF}));

    // Capture has to begin before the call, as the error goes to standard output; the 2 printed is
    // errno ENOENT.
    testing::internal::CaptureStdout();
    EXPECT_EQ(convertHexTo18RGB((dir / "absent").c_str(), 1, 1, out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "convertHexTo18RGB()[fopen()] : 2\n");
}

TEST(BmpOutputTest, WriteBufferToFile) {
    test::ScratchDir dir;
    writeBufferToFile((dir / "out").c_str(), Bytes{1, 2, 3});
    // The content is read back from disk, as the test takes no status from the write.
    EXPECT_EQ(test::readBytes(dir / "out"), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace vexa
