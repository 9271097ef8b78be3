// SPDX-License-Identifier: BSD-2-Clause
// Predictions of the first block row and of the eight modes, with the neighbours at the edges of
// a block row. Expected blocks are worked out by hand from the mode tables.
#include "decoder/lossy16/block_prediction.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder/lossy16/lossy_context.h"
#include "decoder/lossy16/prediction_kernels.h"
#include "decoder/lossy16/residual.h"

namespace vexa {
namespace {

// A plane of width x 8 samples, zero but for the samples a test sets, with the context's stride.
class PredictionPlane {
  public:
    explicit PredictionPlane(std::size_t width, std::int32_t qp = 0)
        : width_(width), samples_(width * 8, 0), context_(*makeLossyContext(width, 8, qp)) {}
    void set(std::size_t line, std::size_t column, std::uint8_t value) {
        samples_[line * width_ + column] = value;
    }
    // Samples from (line, column) on along the line.
    void setRun(std::size_t line, std::size_t column, std::initializer_list<std::uint8_t> values) {
        for (const std::uint8_t value : values) set(line, column++, value);
    }
    PredictionBlock predict(std::size_t line, std::size_t column, PredictionMode mode) const {
        return predictBlock(samples_, line * width_ + column, mode, width_);
    }
    std::span<std::uint8_t> samples() { return samples_; }
    const LossyContext& context() const { return context_; }
    std::uint8_t at(std::size_t line, std::size_t column) const {
        return samples_[line * width_ + column];
    }

  private:
    std::size_t width_;
    std::vector<std::uint8_t> samples_;
    LossyContext context_;
};

struct ModeCase {
    PredictionMode mode;
    PredictionBlock expected;
};

// Middle block of a plane 12 wide, at line 4, column 4. A0..A7 = 0 8 40 16 100 60 4 200,
// L0..L3 = 12 50 30 90, UL = 77.
TEST(PredictBlockTest, EachModeInsideThePlane) {
    using enum PredictionMode;
    const ModeCase cases[] = {
        {Dc, {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31}},
        {Horizontal, {12, 12, 12, 12, 50, 50, 50, 50, 30, 30, 30, 30, 90, 90, 90, 90}},
        {Vertical, {0, 8, 40, 16, 0, 8, 40, 16, 0, 8, 40, 16, 0, 8, 40, 16}},
        {DiagonalDownRight, {42, 21, 14, 26, 38, 42, 21, 14, 36, 38, 42, 21, 50, 36, 38, 42}},
        {HorizontalDown, {45, 42, 21, 14, 31, 38, 45, 42, 40, 36, 31, 38, 60, 50, 40, 36}},
        {VerticalLeft, {4, 24, 28, 58, 14, 26, 43, 69, 24, 28, 58, 80, 26, 43, 69, 56}},
        {DiagonalDownLeft, {14, 26, 43, 69, 26, 43, 69, 56, 43, 69, 56, 67, 69, 56, 67, 151}},
        {HorizontalUp, {31, 36, 40, 50, 40, 50, 60, 75, 60, 75, 90, 90, 90, 90, 90, 90}},
    };
    PredictionPlane plane(12);
    plane.setRun(3, 3, {77, 0, 8, 40, 16, 100, 60, 4, 200});
    plane.setRun(4, 3, {12});
    plane.setRun(5, 3, {50});
    plane.setRun(6, 3, {30});
    plane.setRun(7, 3, {90});
    // The block's own samples are never read.
    for (std::size_t line = 4; line < 8; ++line) plane.setRun(line, 4, {255, 255, 255, 255});
    for (const ModeCase& c : cases) {
        EXPECT_EQ(plane.predict(4, 4, c.mode), c.expected) << static_cast<int>(c.mode);
    }
}

TEST(PredictBlockTest, DcOfDarkAboveAndBrightLeft) {
    PredictionPlane plane(8);
    for (std::size_t line = 4; line < 8; ++line) plane.set(line, 3, 255);
    PredictionBlock expected;
    expected.fill(128);
    EXPECT_EQ(plane.predict(4, 4, PredictionMode::Dc), expected);
}

// First block of a block row in a plane 8 wide: L0 is the last sample of the line above, UL the
// last of the line two above, L1..L3 the last samples of the block row's own lines 0..2.
TEST(PredictBlockTest, FirstBlockOfARowTakesItsLeftColumnFromTheLinesAbove) {
    using enum PredictionMode;
    const ModeCase cases[] = {
        {Horizontal, {100, 100, 100, 100, 60, 60, 60, 60, 70, 70, 70, 70, 80, 80, 80, 80}},
        {DiagonalDownRight,
         {128, 60, 20, 30, 115, 128, 60, 20, 73, 115, 128, 60, 70, 73, 115, 128}},
        {HorizontalDown, {150, 128, 60, 20, 80, 115, 150, 128, 65, 73, 80, 115, 75, 70, 65, 73}},
        // Modes of the line above alone are fully defined here.
        {Vertical, {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40}},
    };
    PredictionPlane plane(8);
    plane.set(2, 7, 200);  // UL
    plane.setRun(3, 0, {10, 20, 30, 40});
    plane.set(3, 7, 100);  // L0
    plane.set(4, 7, 60);
    plane.set(5, 7, 70);
    plane.set(6, 7, 80);
    for (const ModeCase& c : cases) {
        EXPECT_EQ(plane.predict(4, 0, c.mode), c.expected) << static_cast<int>(c.mode);
    }
}

// Last block of a block row: A4..A7 are the first four samples of its own top line.
TEST(PredictBlockTest, LastBlockOfARowTakesAboveRightFromTheStartOfItsLine) {
    using enum PredictionMode;
    const ModeCase cases[] = {
        {VerticalLeft, {15, 25, 35, 65, 20, 30, 50, 95, 25, 35, 65, 125, 30, 50, 95, 110}},
        {DiagonalDownLeft, {20, 30, 50, 95, 30, 50, 95, 110, 50, 95, 110, 118, 95, 110, 118, 195}},
    };
    PredictionPlane plane(8);
    plane.setRun(3, 4, {10, 20, 30, 40});
    plane.setRun(4, 0, {90, 160, 30, 250});
    for (const ModeCase& c : cases) {
        EXPECT_EQ(plane.predict(4, 4, c.mode), c.expected) << static_cast<int>(c.mode);
    }
}

// In a plane 4 wide, A4..A7 are the block's own top row, still 0 here.
TEST(PredictBlockTest, PlaneFourSamplesWide) {
    using enum PredictionMode;
    const ModeCase cases[] = {
        {VerticalLeft, {15, 25, 35, 20, 20, 30, 28, 10, 25, 35, 20, 0, 30, 28, 10, 0}},
        {DiagonalDownLeft, {20, 30, 28, 10, 30, 28, 10, 0, 28, 10, 0, 0, 10, 0, 0, 0}},
        // L0 is the last sample of the line above, UL that of the line two above.
        {HorizontalDown, {70, 62, 35, 20, 20, 45, 70, 62, 0, 10, 20, 45, 0, 0, 0, 10}},
    };
    PredictionPlane plane(4);
    plane.setRun(2, 0, {0, 0, 0, 99});
    plane.setRun(3, 0, {10, 20, 30, 40});
    for (const ModeCase& c : cases) {
        EXPECT_EQ(plane.predict(4, 0, c.mode), c.expected) << static_cast<int>(c.mode);
    }
}

TEST(FirstRowBlockTest, PredictsFromTheLeftColumnOr128) {
    struct Case {
        const char* name;
        std::size_t x;
        std::int32_t level;  // one pair at run 0, qp 0; 0 for no coefficients
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"first block", 0, 0, 128},
        {"left column 10 11 12 14", 4, 0, 12},
        {"with residual", 4, 4, 13},
        {"first block with residual", 0, -4, 127},
    };
    for (const Case& c : cases) {
        PredictionPlane plane(12);
        plane.setRun(0, 3, {10});
        plane.setRun(1, 3, {11});
        plane.setRun(2, 3, {12});
        plane.setRun(3, 3, {14});
        CoefficientList list;
        list.levels[0] = c.level;
        ASSERT_TRUE(reconstructFirstRowBlock(plane.samples(), c.x, list, plane.context()))
            << c.name;
        for (std::size_t line = 0; line < 8; ++line) {
            for (std::size_t column = 0; column < 12; ++column) {
                const bool inBlock = line < 4 && column >= c.x && column < c.x + 4;
                const bool leftColumn = line < 4 && column == 3;
                if (inBlock) {
                    EXPECT_EQ(plane.at(line, column), c.expected) << c.name;
                } else if (!leftColumn) {
                    EXPECT_EQ(plane.at(line, column), 0) << c.name << " " << line << "," << column;
                }
            }
        }
    }
}

// The block loop's kernels predict the three planes under one mode at once, the plain one and
// every SIMD form this processor runs: each as predictBlock would, at every block of a later row,
// including the first and last ones whose neighbours wrap. Planes of nothing but 0 and 255 and
// of neighbours one apart reach the rounding of every mean.
TEST(PredictBlockTest, PredictionKernelsMatchPredictBlock) {
    std::vector<core::NamedKernel<PredictionKernel>> kernels = {{"plain", &predictPlanes}};
    const PredictionKernelTargets simd = simdPredictionKernelsThisProcessorRuns();
    kernels.insert(kernels.end(), simd.forms.begin(), simd.forms.begin() + simd.count);
    std::mt19937 random(9);
    for (int fill = 0; fill < 60; ++fill) {
        for (const std::size_t width : {std::size_t{4}, std::size_t{8}, std::size_t{12}}) {
            // Exactly the planes' samples, so that a read past them shows under the sanitizers.
            std::array<std::vector<std::uint8_t>, 3> samples;
            for (auto& plane : samples) {
                plane.resize(width * 8);
                const std::uint32_t base = random() % 255;
                for (auto& sample : plane) {
                    const std::uint32_t r = random();
                    sample = static_cast<std::uint8_t>(fill % 3 == 0   ? r
                                                       : fill % 3 == 1 ? (r & 1) * 255
                                                                       : base + (r & 1));
                }
            }
            const std::array<std::span<std::uint8_t>, 3> planes = {samples[0], samples[1],
                                                                   samples[2]};
            for (std::size_t o = 4 * width; o < 5 * width; o += 4) {
                for (std::uint8_t m = 0; m < 8; ++m) {
                    const auto mode = static_cast<PredictionMode>(m);
                    for (const auto& [target, kernel] : kernels) {
                        std::array<PredictionBlock, 3> predictions;
                        kernel(planes, o, mode, width, predictions);
                        for (std::size_t p = 0; p < 3; ++p) {
                            ASSERT_EQ(predictions[p], predictBlock(planes[p], o, mode, width))
                                << target << ", width " << width << ", o " << o << ", mode "
                                << int{m} << ", plane " << p;
                        }
                    }
                }
            }
        }
    }
}

// The block loop's first-row form, from a placed list, writes what the list form writes.
TEST(FirstRowBlockTest, PlacedListMatchesTheListForm) {
    std::mt19937 random(4);
    for (int trial = 0; trial < 2000; ++trial) {
        const std::int32_t qp = trial % 52;
        CoefficientList list;
        const std::size_t pairs = random() % 4;  // 0: no coefficients
        for (std::size_t i = 0; i < pairs; ++i) {
            list.levels[i] = static_cast<std::int32_t>(random() % 60) - 30;
            list.levels[i] += list.levels[i] >= 0 ? 1 : 0;
            list.runs[i] = static_cast<std::int32_t>(random() % 3);
        }
        list.levels[pairs] = 0;
        PredictionPlane expected(12, qp);
        PredictionPlane seen(12, qp);
        for (std::size_t line = 0; line < 4; ++line) {
            const auto value = static_cast<std::uint8_t>(random());
            expected.set(line, 3, value);
            seen.set(line, 3, value);
        }
        const std::size_t x = trial % 2 == 0 ? 0 : 4;
        ASSERT_TRUE(reconstructFirstRowBlock(expected.samples(), x, list, expected.context()));
        PlacedCoefficients placed;
        ASSERT_TRUE(placeCoefficients(list, placed, seen.context()));
        reconstructFirstRowBlock(seen.samples(), x, placed, seen.context());
        ASSERT_TRUE(std::equal(expected.samples().begin(), expected.samples().end(),
                               seen.samples().begin()))
            << trial;
    }
}

}  // namespace
}  // namespace vexa
