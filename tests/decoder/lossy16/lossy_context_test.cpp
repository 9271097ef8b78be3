// SPDX-License-Identifier: BSD-2-Clause
// Set-up of the lossy decoder from the header, and the images it refuses.
#include "decoder/lossy16/lossy_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>

#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/residual.h"
#include "decoder/module_state.h"
#include "tests/decoder/lossy16/lossy_test_support.h"

namespace vexa {
namespace {

using test::Bytes;
using test::decodeLossyFile;
using test::header16;
using test::kGrey;
using test::kLossy;
using test::lossyFile;
using test::vexaFile;

// Every block without coefficients, the later rows predicted Vertical: a grey image.
std::string greyStream(int width, int height) {
    const int blocksPerRow = (width + 3) / 4;
    std::string stream(static_cast<std::size_t>(blocksPerRow) * 3, '1');
    for (int row = 1; row < (height + 3) / 4; ++row) {
        for (int block = 0; block < blocksPerRow; ++block) stream += "100 111 ";
    }
    return stream;
}

TEST(LossyContextTest, SizesAndQuantiserSplitFromTheHeader) {
    struct Case {
        int width;
        int height;
        std::uint8_t qp;
        std::size_t paddedWidth;
        std::size_t paddedHeight;
        std::int32_t qpDiv6;
        std::int32_t qpMod6;
    };
    const Case cases[] = {
        {8, 8, 12, 8, 8, 2, 0}, {5, 3, 23, 8, 4, 3, 5}, {7, 4, 0, 8, 4, 0, 0},
        {4, 6, 51, 4, 8, 8, 3}, {1, 1, 7, 4, 4, 1, 1},
    };
    for (const Case& c : cases) {
        const Bytes file = lossyFile(c.width, c.height, c.qp, greyStream(c.width, c.height));
        const auto decode = decodeLossyFile(file, c.width, c.height);
        ASSERT_GT(decode.result, 16) << c.width << "x" << c.height;
        const LossyContext& context = detail::lossyContext;
        EXPECT_EQ(context.paddedWidth, c.paddedWidth);
        EXPECT_EQ(context.paddedHeight, c.paddedHeight);
        EXPECT_EQ(context.planeSize, c.paddedWidth * c.paddedHeight);
        EXPECT_EQ(context.twoPlaneSize, 2 * c.paddedWidth * c.paddedHeight);
        EXPECT_EQ(context.rowOffset3, 3 * c.paddedWidth);
        EXPECT_EQ(context.qp, c.qp);
        EXPECT_EQ(context.qpDiv6, c.qpDiv6);
        EXPECT_EQ(context.qpMod6, c.qpMod6);
        EXPECT_EQ(context.dequantTable, &kDequantTables[static_cast<std::size_t>(c.qpMod6)]);
        EXPECT_EQ(context.roundingConstant, 32);
        EXPECT_EQ(decode.pixels, std::vector<std::uint16_t>(decode.pixels.size(), kGrey));
    }
}

// Samples that a prediction reads before they are written come from the cleared planes: in a
// plane 4 samples wide, L1..L3 and A4..A7 of a later block are its own samples.
TEST(LossyContextTest, SamplesReadBeforeTheyAreWrittenAreZero) {
    struct Case {
        const char* mode;
        std::array<int, 16> block;
    };
    const Case cases[] = {
        {"111", {64, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // HorizontalUp, L0 128
        {"110", {128, 128, 96, 32, 128, 96, 32, 0, 96, 32, 0, 0, 32, 0, 0, 0}},  // DiagonalDownLeft
    };
    for (const Case& c : cases) {
        // Leave other values in the heap first, where the next plane buffer may come from.
        decodeLossyFile(lossyFile(4, 8, 51, "001 0000 1  001 0000 1  001 0000 1  100 1 1 1"), 4, 8);
        const auto decode =
            decodeLossyFile(lossyFile(4, 8, 0, std::string("111 ") + c.mode + " 111"), 4, 8);
        ASSERT_EQ(decode.result, 18);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(decode.pixels[i], kGrey);
            const int v = c.block[i];
            EXPECT_EQ(decode.pixels[16 + i], test::rgb565(v, v, v)) << c.mode << " entry " << i;
        }
    }
}

TEST(LossyContextTest, QpAboveTheEscapeTableIsRefused) {
    for (const std::uint8_t qp : {52, 53, 255}) {
        EXPECT_EQ(decodeLossyFile(lossyFile(4, 4, qp, "111"), 4, 4).result, -1) << int{qp};
    }
    EXPECT_EQ(decodeLossyFile(lossyFile(4, 4, 51, "111"), 4, 4).result, 17);
}

// A stream fails once the bytes holding consumed bits run past the end of the file; bytes only
// fetched ahead do not count.
TEST(LossyContextTest, TruncatedStreamsFail) {
    const char* secondExample = "1  001 0000 1  01011 0000101 0011 01010 0000010 0000 1";
    struct Case {
        const char* name;
        int width;
        int height;
        Bytes file;
        int result;
    };
    Bytes shortened = lossyFile(4, 4, 28, secondExample);
    shortened.pop_back();
    const Bytes bigImage = lossyFile(64, 64, 0, greyStream(64, 64).substr(0, 300));
    const Case cases[] = {
        {"no stream", 4, 4, vexaFile(header16(4, 4, 0, 0, kLossy), {}), -1},
        {"last byte missing", 4, 4, shortened, -1},
        {"complete", 4, 4, lossyFile(4, 4, 28, secondExample), 22},
        {"stops early in a large image", 64, 64, bigImage, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeLossyFile(c.file, c.width, c.height).result, c.result) << c.name;
    }
}

TEST(LossyContextTest, RunPastTheLastPositionFailsWherePlaced) {
    struct Case {
        const char* name;
        const char* stream;
        int result;
    };
    const Case cases[] = {
        {"runs 14 then 1 reach position 16", "001 1110 001 0001 1  1 1", -1},
        {"position 15 is the last one", "001 1111 1  1 1", 18},
        // After position 15 the placement stops, so the second pair is never placed.
        {"a pair after position 15 is not placed", "001 1111 001 0000 1  1 1", 19},
        {"an empty list is not placed", "1  1  1", 17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeLossyFile(lossyFile(4, 4, 0, c.stream), 4, 4).result, c.result) << c.name;
    }
    // In a later block row, through the prediction path.
    EXPECT_EQ(decodeLossyFile(lossyFile(4, 8, 0, "111  100 001 1110 001 0001 1 1 1"), 4, 8).result,
              -1);
}

// Any bytes are valid syntax: a random stream decodes, or fails for running out of file or past
// a block's last position, and never reports more bytes than the file holds.
TEST(LossyContextTest, RandomStreamsDecodeOrFailCleanly) {
    std::mt19937 random(11);
    int decoded = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int width = std::uniform_int_distribution<int>(1, 24)(random);
        const int height = std::uniform_int_distribution<int>(1, 24)(random);
        const auto qp =
            static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 51)(random));
        Bytes stream(std::uniform_int_distribution<std::size_t>(0, 400)(random));
        for (std::uint8_t& byte : stream) byte = static_cast<std::uint8_t>(random());
        const Bytes file = vexaFile(header16(width, height, qp, 0, kLossy), {stream});
        const int result = decodeLossyFile(file, width, height).result;
        if (result != -1) {
            EXPECT_GT(result, 16);
            EXPECT_LE(static_cast<std::size_t>(result), file.size());
            ++decoded;
        }
    }
    EXPECT_GT(decoded, 0);
}

TEST(LossyContextTest, SizesNotSetByTheEntryAreRefused) {
    const Bytes file = lossyFile(4, 4, 0, "111");
    std::vector<std::uint16_t> output(16);
    for (const auto& sizes : {std::pair{0, 4}, {4, 0}, {-4, 4}, {4, -1}}) {
        detail::family16 = {sizes.first, sizes.second, kLossy};
        EXPECT_EQ(decodeLossy(file, output), -1) << sizes.first << "x" << sizes.second;
    }
    detail::family16 = {8, 8, kLossy};
    EXPECT_EQ(decodeLossy(file, output), -1) << "output too small for the sizes";
}

// makeLossyContext puts the block loop's kernels in every decode's context; VEXA_SIMD=scalar makes
// them the references, which the scalar runs of the whole suite rely on.
TEST(LossyContextTest, ScalarChoiceForcesTheReferenceKernels) {
    const char* before = std::getenv("VEXA_SIMD");
    const std::string saved = before == nullptr ? "" : before;
    setenv("VEXA_SIMD", "scalar", 1);
    const LossyContext scalar = *makeLossyContext(4, 4, 24);
    EXPECT_EQ(scalar.addResidual, &scalarAddPlacedResidual);
    EXPECT_EQ(scalar.predictBlocks, &predictPlanes);
    unsetenv("VEXA_SIMD");
    const LossyContext simd = *makeLossyContext(4, 4, 24);
    const ResidualKernelTargets residuals = simdResidualKernelsThisProcessorRuns();
    const PredictionKernelTargets predictions = simdPredictionKernelsThisProcessorRuns();
    EXPECT_EQ(simd.addResidual,
              residuals.count == 0 ? &scalarAddPlacedResidual : residuals.forms[0].kernel);
    EXPECT_EQ(simd.predictBlocks,
              predictions.count == 0 ? &predictPlanes : predictions.forms[0].kernel);
    if (before != nullptr) setenv("VEXA_SIMD", saved.c_str(), 1);
}

}  // namespace
}  // namespace vexa
