// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/lossless_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "encoder/encoder.h"
#include "encoder/image_reader.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/support/test_files.h"
#include "vexa/decoder.h"

namespace vexa::test {
namespace {

// One lossless coding to test, with the channel widths its pixels keep. The options go to
// encodeImage, while the bit counts tell truncatedTo and isNearestWidening what to expect back, so
// the two must agree: 5-6-5 for the 16-bit mode, 6-6-6 for the 18-bit mode.
struct LosslessCase {
    const char* name;
    EncodeOptions options;
    int redBits, greenBits, blueBits;
};

const LosslessCase kLosslessCases[] = {
    {"lossless16_tableA", {EncodeMode::kLossless16, 24, TableChoice::kA}, 5, 6, 5},
    {"lossless16_tableB", {EncodeMode::kLossless16, 24, TableChoice::kB}, 5, 6, 5},
    {"lossless16_auto", {EncodeMode::kLossless16, 24, TableChoice::kAutomatic}, 5, 6, 5},
    {"lossless18", {EncodeMode::kLossless18, 24, TableChoice::kAutomatic}, 6, 6, 6},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LosslessCase; without it a failure would print the struct's raw bytes.
void PrintTo(const LosslessCase& c, std::ostream* out) {
    *out << c.name;
}

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase> {};

// Every pair of remainders, and every region layout: no blocks, one band, edge regions at
// column 0, column-0 wraps into right-edge regions decoded later.
TEST_P(LosslessRoundTrip, ExactForEverySizeUpTo40) {
    const LosslessCase& c = GetParam();
    for (int height = 1; height <= 40; ++height) {
        for (int width = 1; width <= 40; ++width) {
            // Cutting the channels first makes an exact comparison possible, as the low bits could
            // not survive. The seed differs for every size because height stays below 1000.
            const RgbImage image =
                truncatedTo(structuredImage(width, height, 1000u * width + height), c.redBits,
                            c.greenBits, c.blueBits);
            const RgbImage decoded = decodeToRGB(encodeImage(image, c.options));
            ASSERT_TRUE(samePixels(decoded, image)) << width << " x " << height;
        }
    }
}

// Each channel of decoded is the nearest to source's among the values that the widening of a
// channel of that many bits returns.
::testing::AssertionResult isNearestWidening(const RgbImage& source, const RgbImage& decoded,
                                             const LosslessCase& c) {
    // Checked before the loop, which indexes decoded.rgb by positions in source.rgb.
    if (decoded.width != source.width || decoded.height != source.height) {
        return ::testing::AssertionFailure() << "not decoded";
    }
    const int bits[3] = {c.redBits, c.greenBits, c.blueBits};
    for (std::size_t i = 0; i < source.rgb.size(); ++i) {
        // The widened values are the multiples of step: 8 apart for 5 bits, 4 apart for 6 bits.
        const int step = 1 << (8 - bits[i % 3]);
        const int v = source.rgb[i];
        const int d = decoded.rgb[i];
        const int top = 256 - step;
        // With 5 bits, step is 8 and top is 248. 13 lies 5 above 8 and 3 below 16, so the distance
        // must be 3; 12 is 4 from both, and either passes. 255 must be 7 away, at 248: the plain
        // formula would give 1, the distance to 256, which no byte holds.
        const int nearest = v > top ? v - top : std::min(v % step, step - v % step);
        // Distance alone is not enough: for 13 in 5 bits, 10 is also 3 away but is no multiple of
        // 8.
        if (d % step != 0 || std::abs(d - v) != nearest) {
            return ::testing::AssertionFailure() << "value " << v << " became " << d << " at " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_P(LosslessRoundTrip, EveryChannelValueBecomesTheNearestWidenedValue) {
    RgbImage image{256, 3, std::vector<std::uint8_t>(256 * 3 * 3)};
    for (int v = 0; v < 256; ++v) {
        for (int row = 0; row < 3; ++row) {
            // Each row puts the value in a different mix of channels, so neighbours differ.
            for (int channel = 0; channel < 3; ++channel) {
                // In each row one channel rises through 0 to 255 while the other two fall, so
                // every channel meets every value in all three rows.
                image.rgb[3 * (256 * row + v) + channel] =
                    static_cast<std::uint8_t>(channel == row ? v : 255 - v);
            }
        }
    }
    EXPECT_TRUE(
        isNearestWidening(image, decodeToRGB(encodeImage(image, GetParam().options)), GetParam()));
}

TEST_P(LosslessRoundTrip, Photographs) {
    for (const char* name : {"chelsea-61x45.png", "coffee-64x48.png"}) {
        const auto photo =
            readImageFile(std::string(VEXA_SOURCE_DIR) + "/tests/data/images/" + name, nullptr);
        ASSERT_TRUE(photo) << name;
        // The photographs are not cut to the channel widths beforehand, so they can only be held
        // to the nearest value, not to equality.
        EXPECT_TRUE(isNearestWidening(*photo, decodeToRGB(encodeImage(*photo, GetParam().options)),
                                      GetParam()))
            << name;
    }
}

// The name becomes part of the test's name, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Codings, LosslessRoundTrip, ::testing::ValuesIn(kLosslessCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Widens by shifting, leaving the low bits zero, so a lossless round trip returns the same bytes.
// 0x1234 has red 2, green 17 and blue 20, which become 16, 68 and 160. The caller must supply
// width x height pixels; the count is not checked here.
RgbImage fromRGB565(int width, int height, const std::vector<std::uint16_t>& pixels) {
    RgbImage image{width, height, {}};
    for (const std::uint16_t p : pixels) {
        image.rgb.push_back(static_cast<std::uint8_t>(p >> 11 << 3));
        image.rgb.push_back(static_cast<std::uint8_t>((p >> 5 & 63) << 2));
        image.rgb.push_back(static_cast<std::uint8_t>((p & 31) << 3));
    }
    return image;
}

// Red is in bits 12 to 17, green in 6 to 11, blue in 0 to 5: 0x0B51D gives 11, 20 and 29, widened
// to 44, 80 and 116.
RgbImage fromRGB666(int width, int height, const std::vector<std::uint32_t>& pixels) {
    RgbImage image{width, height, {}};
    for (const std::uint32_t p : pixels) {
        image.rgb.push_back(static_cast<std::uint8_t>((p >> 12 & 63) << 2));
        image.rgb.push_back(static_cast<std::uint8_t>((p >> 6 & 63) << 2));
        image.rgb.push_back(static_cast<std::uint8_t>((p & 63) << 2));
    }
    return image;
}

// The worked examples have a single cheapest coding, so the encoder must produce their bytes.
TEST(LosslessWorkedExamples, FourByFourSixteenBitWithEitherTable) {
    // From 0x1234 to 0x1A34 is one red level, and from there to 0x1A35 one blue level. The first
    // pixel itself appears in the expected file as 0x34, 0x12, low byte first.
    std::vector<std::uint16_t> pixelsA(16, 0x1A35);
    pixelsA[0] = 0x1234;
    pixelsA[1] = pixelsA[2] = 0x1A34;
    const Bytes expectedA =
        vexaFile(header16(4, 4, 0, 20), {{0x1C, 0x18, 0xBF, 0xFF}, {0x34, 0x12}});
    EXPECT_EQ(
        encodeImage(fromRGB565(4, 4, pixelsA), {EncodeMode::kLossless16, 24, TableChoice::kA}),
        expectedA);

    // The steps are twice those of the table A example: two red levels, then two blue. The same
    // codes stand for them in table B, so only the header differs.
    std::vector<std::uint16_t> pixelsB(16, 0x2236);
    pixelsB[0] = 0x1234;
    pixelsB[1] = pixelsB[2] = 0x2234;
    const Bytes expectedB =
        vexaFile(header16(4, 4, 2, 20), {{0x1C, 0x18, 0xBF, 0xFF}, {0x34, 0x12}});
    EXPECT_EQ(
        encodeImage(fromRGB565(4, 4, pixelsB), {EncodeMode::kLossless16, 24, TableChoice::kB}),
        expectedB);
}

TEST(LosslessWorkedExamples, EighteenBitBlockAndCorner) {
    // One red level up, then one blue level down. Unlike in the 16-bit files, the first pixel sits
    // in the code stream itself: after the six bits 000111 come the 18 bits of 0x0A51E.
    std::vector<std::uint32_t> block(16, 0x0B51D);
    block[0] = 0x0A51E;
    block[1] = block[2] = 0x0B51E;
    const Bytes blockFile = vexaFile(header18(4, 4), {{0x1C, 0xA5, 0x1E, 0x06, 0x23, 0xFF, 0xC0}});
    EXPECT_EQ(encodeImage(fromRGB666(4, 4, block), {EncodeMode::kLossless18}), blockFile);

    // With both sides under 4 there is no whole block, only the corner region. Its last pixel is
    // one red level below the others.
    const std::vector<std::uint32_t> corner = {0x3FFFF, 0x3FFFF, 0x3FFFF, 0x3EFFF};
    const Bytes cornerFile = vexaFile(header18(2, 2), {{0x1F, 0xFF, 0xFF, 0xC0}});
    EXPECT_EQ(encodeImage(fromRGB666(2, 2, corner), {EncodeMode::kLossless18}), cornerFile);
}

// The 5 x 5 example fills its right edge from the block; any coding of equal cost will do, so
// only the pixels are compared.
TEST(LosslessWorkedExamples, FiveByFiveDecodesToItsPixels) {
    std::vector<std::uint16_t> pixels(25, 0x4444);
    // The first three rows are 0x1111, 0x2222 and 0x3333, the rest 0x4444, except that the last
    // pixel is one red level higher.
    for (int i = 0; i < 15; ++i) pixels[i] = static_cast<std::uint16_t>(0x1111 * (1 + i / 5));
    pixels[24] = 0x4C44;
    const RgbImage image = fromRGB565(5, 5, pixels);
    const Bytes file = encodeImage(image, {EncodeMode::kLossless16, 24, TableChoice::kA});
    EXPECT_TRUE(samePixels(decodeToRGB(file), image));
    EXPECT_LE(file.size(), 16u + 6 + 8);  // no longer than the example's own coding
}

TEST(LosslessChoices, ExactFillsCostTwoBitsPerRegion) {
    // Black: every region, the first included (its sources lie before the array and read as 0),
    // is an exact fill. 16 blocks plus 4 right-edge, 4 bottom-edge and 1 corner region.
    const RgbImage black{18, 17, std::vector<std::uint8_t>(18 * 17 * 3, 0)};
    // 25 regions of 2 bits make 50 bits, rounded up to 7 bytes, so the files take 23 and 19 bytes
    // with their headers. A single pixel stored literally would break the equality.
    EXPECT_EQ(encodeImage(black, {EncodeMode::kLossless16}).size(), 16u + (25 * 2 + 7) / 8);
    EXPECT_EQ(encodeImage(black, {EncodeMode::kLossless18}).size(), 12u + (25 * 2 + 7) / 8);
}

TEST(LosslessChoices, AutomaticTableKeepsTheSmallerFile) {
    for (const int step : {1, 2, 4}) {
        // Steps of `step` blue levels along each row: tables A and B reach them with different
        // codes.
        RgbImage ramp{32, 8, std::vector<std::uint8_t>(32 * 8 * 3)};
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 32; ++x) {
                // One 5-bit blue level is 8, so the ramp loses nothing in 16-bit mode. The mask
                // wraps it: at step 4 a row starts over every 8 pixels.
                ramp.rgb[3 * (32 * y + x) + 2] =
                    static_cast<std::uint8_t>((x * step * 8 + y * 8) & 0xFF);
            }
        }
        const auto a = encodeImage(ramp, {EncodeMode::kLossless16, 24, TableChoice::kA});
        const auto b = encodeImage(ramp, {EncodeMode::kLossless16, 24, TableChoice::kB});
        const auto automatic = encodeImage(ramp, {EncodeMode::kLossless16});
        // A tie must go to table A, since whole files are compared.
        EXPECT_EQ(automatic, b.size() < a.size() ? b : a) << "step " << step;
        // Makes sure that table B really wins once; otherwise an encoder that always took table A
        // could pass.
        if (step == 2) {
            EXPECT_LT(b.size(), a.size());
        }
    }
}

TEST(EncodeImage, RefusesWhatNoHeaderCanHold) {
    const RgbImage tiny{1, 1, {1, 2, 3}};
    // The control case: the same pixel encodes with default options, so the later refusals of it
    // come from the options. An empty result means refusal.
    EXPECT_FALSE(encodeImage(tiny, {}).empty());
    EXPECT_TRUE(encodeImage({0, 1, {}}, {}).empty());
    EXPECT_TRUE(encodeImage({1, 0, {}}, {}).empty());
    // The pixel data has the full length for this width, so only the side limit can cause the
    // refusal.
    EXPECT_TRUE(
        encodeImage({kMaxImageSide + 1, 1, std::vector<std::uint8_t>(3 * (kMaxImageSide + 1))}, {})
            .empty());
    EXPECT_TRUE(encodeImage({2, 1, {1, 2, 3}}, {}).empty());  // rgb too short for the sizes
    EXPECT_TRUE(encodeImage(tiny, {EncodeMode::kLossy, -1}).empty());
    EXPECT_TRUE(encodeImage(tiny, {EncodeMode::kLossy, 52}).empty());
}

}  // namespace
}  // namespace vexa::test
