// SPDX-License-Identifier: BSD-2-Clause
// The largest sides a header can carry, 32767, through the decoder and the conversion functions:
// every size computation must hold without overflow and every pixel must land where it belongs.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoder/encoder.h"
#include "tests/fuzz/hand_made_images.h"
#include "tests/support/decode_to_rgb.h"
#include "tool/bmp_chain.h"
#include "tool/bmp_output.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

using test::Bytes;

constexpr int kLargestSide = 32767;

// Decodes and converts, then checks the BMP rows: image row 0 (the last BMP row) is rowZero, every
// other row is rest, and the padding is 0.
void expectRows(const Bytes& file, int width, int height, const Bytes& rowZero, const Bytes& rest) {
    const ConvertedFile converted = convertToBMPRows(file);
    ASSERT_NE(converted.decoded.pixels, nullptr);
    ASSERT_EQ(converted.decoded.width, width);
    ASSERT_EQ(converted.decoded.height, height);
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const auto& rows = converted.rows;
    ASSERT_NE(rows, nullptr);

    const std::size_t rowLength = paddedRowLength(width);
    ASSERT_EQ(rowLength, (3 * w + 3) / 4 * 4);
    const auto bgr = [](const Bytes& rgbPixel) {
        return Bytes{rgbPixel[2], rgbPixel[1], rgbPixel[0]};
    };
    const Bytes first = bgr(rowZero);
    const Bytes other = bgr(rest);
    std::size_t wrong = 0;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = rows.get() + (h - 1 - y) * rowLength;
        const Bytes& pixel = y == 0 ? first : other;
        for (std::size_t x = 0; x < w; ++x) wrong += std::memcmp(row + 3 * x, pixel.data(), 3) != 0;
        for (std::size_t p = 3 * w; p < rowLength; ++p) wrong += row[p] != 0;
    }
    EXPECT_EQ(wrong, 0u);
}

struct SizeCase {
    int width;
    int height;
};

TEST(LargestSizeTest, LosslessImagesOfTheLargestWidthAndHeightDecode) {
    for (const bool family18 : {false, true}) {
        const std::uint32_t value = family18 ? 0x2A5C3 : 0xA5C3;
        const Bytes pixel = test::widened(family18, value);
        const Bytes black = {0, 0, 0};
        for (const SizeCase size :
             {SizeCase{kLargestSide, 4}, {4, kLargestSide}, {kLargestSide, 3}, {3, kLargestSide}}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                         (family18 ? " 18-bit" : " 16-bit"));
            const Bytes file = test::handMadeLossless(size.width, size.height, family18, value);
            expectRows(file, size.width, size.height, pixel, size.width <= 4 ? pixel : black);
        }
    }
}

// Empty coefficient lists everywhere: the first block row predicts 128, and every later block is
// Vertical (mode 4), copying the line above, so every sample is 128.
Bytes flatLossy(int width, int height) {
    test::BitWriter stream;
    const int columns = (width + 3) / 4;
    const int rows = (height + 3) / 4;
    for (int i = 0; i < columns; ++i) stream.putOnes(3);
    for (int i = 0; i < columns * (rows - 1); ++i) {
        stream.put(4, 3);
        stream.putOnes(3);
    }
    return test::vexaFile(test::header16(width, height, 30, 0, 1), {stream.take()});
}

TEST(LargestSizeTest, LossyImagesOfTheLargestWidthAndHeightDecode) {
    const Bytes grey = {128, 128, 128};
    for (const SizeCase size : {SizeCase{kLargestSide, 4}, {4, kLargestSide}, {kLargestSide, 1}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        expectRows(flatLossy(size.width, size.height), size.width, size.height, grey, grey);
    }
}

// A pattern of ramps and hash noise: escapes, deltas of every class and runs of repeats.
RgbImage patterned(int width, int height) {
    RgbImage image{width, height, {}};
    image.rgb.reserve(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned hash =
                (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u);
            const bool noisy = (hash >> 13) % 7 == 0;
            image.rgb.push_back(static_cast<std::uint8_t>(noisy ? hash >> 3 : x / 64));
            image.rgb.push_back(static_cast<std::uint8_t>(noisy ? hash >> 11 : y / 64));
            image.rgb.push_back(static_cast<std::uint8_t>(noisy ? hash >> 19 : (x + y) / 128));
        }
    }
    return image;
}

// The encoder's own files at the largest sides. Lossless: every channel comes back within one
// step of its 5- or 6-bit level (a misplaced pixel of the noise would not), and the decoded
// pixels, being exact levels, survive a second round unchanged. Lossy: the file decodes at its
// sizes.
TEST(LargestSizeTest, EncoderMadeImagesOfTheLargestSidesDecode) {
    for (const SizeCase size : {SizeCase{kLargestSide, 4}, {4, kLargestSide}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const RgbImage image = patterned(size.width, size.height);
        for (const EncodeMode mode :
             {EncodeMode::kLossless16, EncodeMode::kLossless18, EncodeMode::kLossy}) {
            SCOPED_TRACE(static_cast<int>(mode));
            const EncodeOptions options{mode, 30, TableChoice::kAutomatic};
            const RgbImage decoded = test::decodeToRGB(encodeImage(image, options));
            ASSERT_EQ(decoded.width, size.width);
            ASSERT_EQ(decoded.height, size.height);
            if (mode == EncodeMode::kLossy) continue;
            const std::array<int, 3> step = mode == EncodeMode::kLossless16
                                                ? std::array<int, 3>{8, 4, 8}
                                                : std::array<int, 3>{4, 4, 4};
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < image.rgb.size(); ++i) {
                wrong += std::abs(decoded.rgb[i] - image.rgb[i]) >= step[i % 3];
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_TRUE(test::decodeToRGB(encodeImage(decoded, options)).rgb == decoded.rgb);
        }
    }
}

// About 8.5 GB: the decoded pixels, their RGB888 widening and the BMP rows are all held at once.
TEST(LargestSizeTest, LargestImageInBothDirections) {
    const char* wanted = std::getenv("VEXA_TEST_LARGEST_IMAGE");
    if (wanted == nullptr || std::string(wanted) != "1") {
        GTEST_SKIP() << "needs about 9 GB of memory; set VEXA_TEST_LARGEST_IMAGE=1 to run";
    }
    const std::uint32_t value = 0xF81F;
    const Bytes file = test::handMadeLossless(kLargestSide, kLargestSide, false, value);
    expectRows(file, kLargestSide, kLargestSide, test::widened(false, value), {0, 0, 0});
}

}  // namespace
}  // namespace vexa
