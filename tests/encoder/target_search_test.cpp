// SPDX-License-Identifier: BSD-2-Clause
// The targets and the automatic choice on the photographs, judged by what the decoder gives back.
#include <gtest/gtest.h>

#include <string>

#include "encoder/encoder.h"
#include "encoder/image_reader.h"
#include "encoder/lossy_encoder.h"
#include "tests/encoder/encoder_test_support.h"

namespace vexa::test {
namespace {

const char* const kPhotographs[] = {"astronaut", "brick", "chelsea", "coffee", "rocket"};

RgbImage photograph(const std::string& name) {
    const auto image =
        readImageFile(std::string(VEXA_SOURCE_DIR) + "/bench/images/" + name + ".png", nullptr);
    return image ? *image : RgbImage{};
}

EncodeOptions targeting(double psnr, std::size_t bytes) {
    EncodeOptions options(EncodeMode::kLossy);
    options.targetPsnr = psnr;
    options.targetBytes = bytes;
    options.threads = 2;
    return options;
}

// The file meets the target by the decoder's pixels, and two qp steps coarser misses it, so no
// smaller file lies more than one step away; the PSNR reported is the decoder's.
TEST(TargetSearch, PsnrTargetIsMetByTheSmallestFileWithinOneQpStep) {
    for (const char* name : kPhotographs) {
        const RgbImage image = photograph(name);
        ASSERT_GT(image.width, 0) << name;
        for (const double target : {31.0, 36.5}) {
            const EncodeResult result = encodeImageReporting(image, targeting(target, 0));
            ASSERT_FALSE(result.file.empty()) << name << ": " << result.error;
            const double decoded = psnrBetween(image, decodeToRGB(result.file));
            EXPECT_GE(decoded, target) << name;
            EXPECT_DOUBLE_EQ(result.psnr, decoded) << name;
            if (result.qp + 2 <= 51) {
                const LossyEncoding coarser =
                    encodeLossy(image, LossyOptions{result.qp + 2, 2, false, {}});
                EXPECT_LT(psnrOf(coarser.squaredError, image.rgb.size() / 3), target)
                    << name << " at qp " << result.qp + 2;
            }
        }
    }
}

// The file fits, and one qp step finer does not: the best quality within the budget.
TEST(TargetSearch, SizeTargetStaysWithinItsBudget) {
    for (const char* name : kPhotographs) {
        const RgbImage image = photograph(name);
        const std::size_t budget = image.rgb.size() / 3 / 8;  // 1 bit per pixel
        const EncodeResult result = encodeImageReporting(image, targeting(0, budget));
        ASSERT_FALSE(result.file.empty()) << name << ": " << result.error;
        EXPECT_LE(result.file.size(), budget) << name;
        EXPECT_GT(encodeLossy(image, LossyOptions{result.qp - 1, 2, false, {}}).file.size(), budget)
            << name;
        EXPECT_DOUBLE_EQ(result.psnr, psnrBetween(image, decodeToRGB(result.file))) << name;
    }
}

// Automatic keeps lossless16 where it is smaller at the quality asked for, and lossy elsewhere.
TEST(TargetSearch, AutomaticKeepsTheSmallerFileAtTheQualityAskedFor) {
    const RgbImage image = photograph("brick");
    struct Case {
        int qp;
        double psnr;
        std::size_t bytes;
        EncodeMode expected;
    };
    const Case cases[] = {
        {24, 0, 0, EncodeMode::kLossy},           {10, 0, 0, EncodeMode::kLossless16},
        {24, 41.5, 0, EncodeMode::kLossless16},   {24, 35, 0, EncodeMode::kLossy},
        {24, 0, 200000, EncodeMode::kLossless16}, {24, 0, 50000, EncodeMode::kLossy},
    };
    const EncodeResult lossless =
        encodeImageReporting(image, EncodeOptions(EncodeMode::kLossless16));
    for (const Case& c : cases) {
        EncodeOptions options = targeting(c.psnr, c.bytes);
        options.mode = EncodeMode::kAutomatic;
        options.qp = c.qp;
        const EncodeResult result = encodeImageReporting(image, options);
        EXPECT_EQ(result.mode, c.expected) << c.qp << " " << c.psnr << " " << c.bytes;
        if (c.expected == EncodeMode::kLossless16) {
            EXPECT_EQ(result.file, lossless.file);
        }
        EXPECT_DOUBLE_EQ(result.psnr, psnrBetween(image, decodeToRGB(result.file)));
    }
}

}  // namespace
}  // namespace vexa::test
