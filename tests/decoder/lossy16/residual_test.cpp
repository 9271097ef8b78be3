// SPDX-License-Identifier: BSD-2-Clause
// Placement, dequantisation, the transposed inverse transform, rounding and clipping of one block.
#include "decoder/lossy16/residual.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "decoder/lossy16/dequant_tables.h"
#include "decoder/lossy16/lossy_context.h"

namespace vexa {
namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (level, run)

CoefficientList listOf(const Pairs& pairs) {
    CoefficientList list;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        list.levels[i] = pairs[i].first;
        list.runs[i] = pairs[i].second;
    }
    if (pairs.size() < 16) list.levels[pairs.size()] = 0;
    return list;
}

constexpr std::size_t kStride = 8;  // the block sits in the left half of an 8-wide plane

// The decoder's context for a plane of 8 x 4 samples at qp.
LossyContext atQp(std::int32_t qp) {
    return *makeLossyContext(kStride, 4, qp);
}
constexpr std::uint8_t kUntouched = 0xEE;

PredictionBlock flat(std::uint8_t value) {
    PredictionBlock block;
    block.fill(value);
    return block;
}

PredictionBlock rowsOf(std::array<std::uint8_t, 4> rows) {
    PredictionBlock block;
    for (std::size_t i = 0; i < 16; ++i) block[i] = rows[i / 4];
    return block;
}

PredictionBlock columnsOf(std::array<std::uint8_t, 4> columns) {
    PredictionBlock block;
    for (std::size_t i = 0; i < 16; ++i) block[i] = columns[i % 4];
    return block;
}

// Runs reconstructResidual into a plane of 8 x 4 samples and returns the block, checking that
// nothing beside it was written.
PredictionBlock reconstruct(const LossyContext& context, const PredictionBlock& prediction,
                            const CoefficientList& list, bool* placed = nullptr) {
    std::vector<std::uint8_t> plane(kStride * 4, kUntouched);
    const bool ok = reconstructResidual(prediction, list, plane, context);
    if (placed != nullptr) *placed = ok;
    PredictionBlock block;
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < kStride; ++x) {
            if (x < 4) {
                block[4 * y + x] = plane[y * kStride + x];
            } else {
                EXPECT_EQ(plane[y * kStride + x], kUntouched) << "outside the block";
            }
        }
    }
    return block;
}

TEST(ReconstructResidualTest, WorkedExamples) {
    struct Case {
        const char* name;
        Pairs pairs;
        std::int32_t qp;
        PredictionBlock prediction;
        PredictionBlock expected;
    };
    PredictionBlock sixteenOnes = flat(128);
    sixteenOnes[0] = 130;
    PredictionBlock ramp;
    for (std::size_t i = 0; i < 16; ++i) ramp[i] = static_cast<std::uint8_t>(10 * i + 3);
    const Case cases[] = {
        {"level 4 rounds up", {{4, 0}}, 0, flat(128), flat(129)},
        {"level 3 rounds to 0", {{3, 0}}, 0, flat(128), flat(128)},
        {"level -3 rounds to 0", {{-3, 0}}, 0, flat(128), flat(128)},
        {"level -4 rounds down", {{-4, 0}}, 0, flat(128), flat(127)},
        {"position 1 is row 1, column 0", {{1, 1}}, 24, flat(100), rowsOf({103, 102, 98, 97})},
        {"position 2 is row 0, column 1", {{1, 2}}, 24, flat(128), columnsOf({131, 130, 126, 125})},
        {"largest shift", {{1, 0}}, 51, flat(128), flat(184)},
        {"clipped to 255", {{2, 0}}, 30, flat(250), flat(255)},
        {"clipped to 0", {{-2, 0}}, 30, flat(3), flat(0)},
        {"sixteen pairs fill every position", Pairs(16, {1, 0}), 0, flat(128), sixteenOnes},
        {"a zero level ends the list", {{4, 0}, {0, 0}, {100, 0}}, 0, flat(128), flat(129)},
        {"prediction added entry by entry", {{3, 0}}, 0, ramp, ramp},
        // Sums far beyond the clip table's reach: 2047 * 14 = 28658, (28658 + 32) >> 6 = 448.
        {"far above the table", {{2047, 0}}, 3, flat(0), flat(255)},
        {"far below the table", {{-2047, 0}}, 3, flat(255), flat(0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reconstruct(atQp(c.qp), c.prediction, listOf(c.pairs)), c.expected) << c.name;
    }
}

// A single level at the last position, row 3 column 3, spreads over the whole block; its
// pattern shows both passes and the arithmetic shifts of negative values.
TEST(ReconstructResidualTest, LastPositionAtQp51) {
    const PredictionBlock expected = {151, 82, 174, 105, 82,  220, 36, 174,
                                      174, 36, 220, 82,  105, 174, 82, 151};
    EXPECT_EQ(reconstruct(atQp(51), flat(128), listOf({{1, 15}})), expected);
}

TEST(ReconstructResidualTest, RunPastTheLastPositionIsRefusedWithNothingWritten) {
    Pairs fifteenThenRun1(15, {1, 0});
    fifteenThenRun1.push_back({1, 1});
    struct Case {
        const char* name;
        Pairs pairs;
        bool placed;
    };
    const Case cases[] = {
        {"runs 14 and 1", {{1, 14}, {1, 1}}, false},
        {"fifteen pairs, then run 1", fifteenThenRun1, false},
        {"run 15 ends at the last position", {{1, 15}}, true},
        // The placement stops after position 15; the second pair is never placed.
        {"position 15 then one more pair", {{1, 15}, {1, 0}}, true},
    };
    for (const Case& c : cases) {
        bool placed = !c.placed;
        const PredictionBlock block = reconstruct(atQp(0), flat(128), listOf(c.pairs), &placed);
        EXPECT_EQ(placed, c.placed) << c.name;
        if (!c.placed) {
            EXPECT_EQ(block, flat(kUntouched)) << c.name;
        }
    }
}

// The block loop's path, placement and then the transform shortcut that the placed entries allow,
// writes what reconstructResidual writes and refuses the same lists. Short runs keep most lists in
// the first positions (column 0 and row 0); large levels and predictions near 0 and 255 reach
// the clamp around the clip table.
TEST(ReconstructResidualTest, PlacedPathMatches) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 40000; ++trial) {
        const LossyContext context = atQp(static_cast<std::int32_t>(random() % 52));
        const std::size_t pairs = 1 + random() % (trial % 4 == 0 ? 16 : 4);
        const std::uint32_t largestRun = trial % 8 == 0 ? 15 : trial % 2 == 0 ? 3 : 1;
        const std::int32_t largestLevel = trial % 5 == 0 ? 2047 : trial % 5 == 1 ? 40 : 2;
        CoefficientList list;
        for (std::size_t i = 0; i < pairs; ++i) {
            std::int32_t level = 0;
            while (level == 0) {
                level = static_cast<std::int32_t>(random() % (2 * largestLevel + 1)) - largestLevel;
            }
            list.levels[i] = level;
            list.runs[i] = static_cast<std::int32_t>(random() % (largestRun + 1));
        }
        if (pairs < 16) list.levels[pairs] = 0;
        PredictionBlock prediction;
        const std::uint32_t spread = trial % 3 == 0 ? 256 : 8;
        const std::uint32_t base = trial % 3 == 0 ? 0 : random() % 249;
        for (auto& sample : prediction) {
            sample = static_cast<std::uint8_t>(base + random() % spread);
        }

        bool expectedFits = false;
        const PredictionBlock expected = reconstruct(context, prediction, list, &expectedFits);
        PlacedCoefficients placed;
        ASSERT_EQ(placeCoefficients(list, placed, context), expectedFits) << trial;
        if (!expectedFits) continue;
        std::vector<std::uint8_t> plane(kStride * 4, kUntouched);
        addPlacedResidual(prediction, placed, plane, context);
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < kStride; ++x) {
                const std::uint8_t want = x < 4 ? expected[4 * y + x] : kUntouched;
                ASSERT_EQ(plane[y * kStride + x], want) << trial << " at " << y << "," << x;
            }
        }
    }
}

TEST(ClipSampleTest, ClipsEverySum) {
    const std::pair<std::int32_t, std::uint8_t> cases[] = {
        {std::numeric_limits<std::int32_t>::min(), 0},
        {-100000, 0},
        {-85, 0},
        {-84, 0},
        {-1, 0},
        {0, 0},
        {1, 1},
        {17, 17},
        {254, 254},
        {255, 255},
        {256, 255},
        {339, 255},
        {340, 255},
        {100000, 255},
        {std::numeric_limits<std::int32_t>::max(), 255},
    };
    for (const auto& [sum, sample] : cases) EXPECT_EQ(clipSample(sum), sample) << sum;
}

// The scale of coding position k depends on the parity of the row and column it is placed at.
TEST(DequantTablesTest, ScalesFollowTheParityOfTheScannedEntry) {
    for (const DequantTable& table : kDequantTables) {
        const std::int32_t even = table[0];   // entry 0: row 0, column 0
        const std::int32_t mixed = table[1];  // entry 4: row 1, column 0
        const std::int32_t odd = table[4];    // entry 5: row 1, column 1
        for (std::size_t k = 0; k < 16; ++k) {
            const std::size_t row = kScanOrder[k] / 4;
            const std::size_t column = kScanOrder[k] % 4;
            const std::int32_t expected = row % 2 == 0 && column % 2 == 0   ? even
                                          : row % 2 == 1 && column % 2 == 1 ? odd
                                                                            : mixed;
            EXPECT_EQ(table[k], expected) << "position " << k;
        }
    }
    const std::array<std::array<std::int32_t, 3>, 6> evenOddMixed = {
        {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}}};
    for (std::size_t t = 0; t < 6; ++t) {
        EXPECT_EQ((std::array{kDequantTables[t][0], kDequantTables[t][4], kDequantTables[t][1]}),
                  evenOddMixed[t]);
    }
}

}  // namespace
}  // namespace vexa
