// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/lossy_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "encoder/encoder.h"
#include "encoder/image_reader.h"
#include "tests/encoder/encoder_test_support.h"

namespace vexa::test {
namespace {

RgbImage photo(const char* name) {
    const auto image =
        readImageFile(std::string(VEXA_SOURCE_DIR) + "/tests/data/images/" + name, nullptr);
    return image ? *image : RgbImage{};
}

RgbImage reconstructionOf(const RgbImage& image, const LossyEncoding& encoding) {
    return truncatedTo({image.width, image.height, encoding.reconstruction}, 5, 6, 5);
}

double psnr(const RgbImage& a, const RgbImage& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = a.rgb[i] - b.rgb[i];
        sum += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 * a.rgb.size() / sum);
}

// The encoder rebuilds every block with the decoder's own functions over the same plane layout,
// so what it predicts from is what the decoder will hold: any difference would compound. Sizes
// cover padding on either side, planes 4 samples wide (a row's first block is also its last) and
// a single block; qp covers escape widths 0, 11, 7 and 3.
TEST(LossyEncoder, ReconstructionIsWhatTheConverterDecodes) {
    const int sizes[][2] = {{1, 1}, {4, 4}, {3, 5}, {4, 13}, {5, 3}, {8, 8}, {13, 9}, {17, 4}};
    for (const int qp : {0, 2, 24, 51}) {
        for (const auto& size : sizes) {
            const RgbImage image = structuredImage(size[0], size[1], 31u * size[0] + size[1]);
            const LossyEncoding encoding = encodeLossy(image, qp);
            EXPECT_TRUE(samePixels(decodeToRGB(encoding.file), reconstructionOf(image, encoding)))
                << size[0] << " x " << size[1] << " at qp " << qp;
        }
    }
    for (const char* name : {"chelsea-61x45.png", "coffee-64x48.png"}) {
        const RgbImage image = photo(name);
        for (const int qp : {0, 10, 28, 45}) {
            const LossyEncoding encoding = encodeLossy(image, qp);
            EXPECT_TRUE(samePixels(decodeToRGB(encoding.file), reconstructionOf(image, encoding)))
                << name << " at qp " << qp;
        }
    }
}

// Every remainder of both sides, planes 4 wide (a row's first block is its last and reads its own
// top row), single block rows; qp rotates through escape widths 11, 10, 7, 6 and 3. Automatic
// coding is checked on some sizes: its PSNR is that of the pixels decoded.
TEST(LossyEncoder, EverySizeUpTo40DecodesToTheReconstruction) {
    const int qps[] = {1, 7, 24, 30, 51};
    for (int height = 1; height <= 40; ++height) {
        for (int width = 1; width <= 40; ++width) {
            const RgbImage image = structuredImage(width, height, 977u * width + height);
            const int qp = qps[(width + height) % 5];
            const LossyEncoding encoding = encodeLossy(image, qp);
            const RgbImage decoded = decodeToRGB(encoding.file);
            ASSERT_TRUE(samePixels(decoded, reconstructionOf(image, encoding)))
                << width << " x " << height << " at qp " << qp;
            EXPECT_DOUBLE_EQ(psnrOf(encoding.squaredError, image.rgb.size() / 3),
                             psnrBetween(image, decoded));
            if ((width * height) % 9 == 0) {
                const EncodeResult automatic =
                    encodeImageReporting(image, EncodeOptions(EncodeMode::kAutomatic, qp));
                EXPECT_DOUBLE_EQ(automatic.psnr, psnrBetween(image, decodeToRGB(automatic.file)))
                    << width << " x " << height;
            }
        }
    }
}

// The wavefront gives the same file, bit for bit, on any number of threads, more threads than
// block rows included.
TEST(LossyEncoder, ThreadsDoNotChangeTheFile) {
    const RgbImage images[] = {structuredImage(4, 40, 5), structuredImage(37, 29, 6),
                               structuredImage(130, 90, 7), photo("chelsea-61x45.png")};
    for (const RgbImage& image : images) {
        const LossyEncoding one = encodeLossy(image, LossyOptions{28, 1, true, {}});
        for (const unsigned threads : {2u, 3u, 7u, 40u}) {
            const LossyEncoding many = encodeLossy(image, LossyOptions{28, threads, true, {}});
            EXPECT_EQ(many.file, one.file)
                << image.width << " x " << image.height << ", " << threads;
            EXPECT_EQ(many.reconstruction, one.reconstruction);
            EXPECT_EQ(many.squaredError, one.squaredError);
        }
        EXPECT_TRUE(samePixels(decodeToRGB(one.file), reconstructionOf(image, one)));
    }
}

// Progress rises to 1 once, in order, from whichever thread finishes a row.
TEST(LossyEncoder, ProgressRisesToOne) {
    std::vector<double> seen;
    encodeLossy(structuredImage(64, 64, 8),
                LossyOptions{24, 3, false, [&seen](double fraction) { seen.push_back(fraction); }});
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

TEST(LossyEncoder, QualityAndSizeRiseAsQpFalls) {
    for (const char* name : {"chelsea-61x45.png", "coffee-64x48.png"}) {
        const RgbImage image = photo(name);
        ASSERT_GT(image.width, 0);
        double lastPsnr = 0;
        std::size_t lastSize = 0;
        for (const int qp : {48, 40, 32, 24, 16}) {
            const std::vector<std::uint8_t> file = encodeImage(image, {EncodeMode::kLossy, qp});
            const double quality = psnr(image, decodeToRGB(file));
            EXPECT_GT(quality, lastPsnr + 0.5) << name << " at qp " << qp;
            EXPECT_GT(file.size(), lastSize) << name << " at qp " << qp;
            lastPsnr = quality;
            lastSize = file.size();
        }
        // By qp 16 the limit that RGB565 itself sets is reached: finer steps add nothing.
        EXPECT_GT(lastPsnr, 38.0) << name;
    }
}

RgbImage verticalStripes(int width, int height) {
    RgbImage image{width, height, std::vector<std::uint8_t>(3u * width * height)};
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        const std::size_t x = i / 3 % width;
        image.rgb[i] = static_cast<std::uint8_t>(x % 8 < 4 ? 40 + i % 3 * 50 : 200);
    }
    return image;
}

// Below the first block row, vertical stripes are predicted exactly: each block then costs a
// mode and three end-of-block codes, 6 bits.
TEST(LossyEncoder, PredictableBlocksCodeNoCoefficients) {
    const RgbImage stripes = verticalStripes(64, 64);
    const LossyEncoding encoding = encodeLossy(stripes, 24);
    const std::size_t firstRowSize = encodeLossy(verticalStripes(64, 4), 24).file.size();
    const std::size_t laterBlocks = 15 * 16;
    EXPECT_LE(encoding.file.size() - firstRowSize, laterBlocks * 6 / 8 + 1);
    EXPECT_GT(psnr(stripes, decodeToRGB(encoding.file)), 40.0);
}

TEST(LossyEncoder, HeaderCarriesQp) {
    const std::vector<std::uint8_t> file =
        encodeImage(structuredImage(6, 5, 1), {EncodeMode::kLossy, 37});
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(file[8], 1);
    EXPECT_NE(file[9], 0);
    EXPECT_EQ(file[10], 37);
    EXPECT_EQ(file[11], 0x65);
}

}  // namespace
}  // namespace vexa::test
