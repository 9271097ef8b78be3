// SPDX-License-Identifier: BSD-2-Clause
// Every SIMD form of the block loop's reconstruction that this processor runs against the plain
// reference, on random placed blocks from small residuals to the largest products of an 11-bit
// escape magnitude and a shifted scale, with predictions at and near the clip edges, and with
// the entries that take the reference through each of its shortcuts.
#include "decoder/lossy16/residual_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "decoder/lossy16/lossy_context.h"
#include "decoder/lossy16/residual.h"

namespace vexa {
namespace {

constexpr std::int32_t kLargestLevel = 2047;
constexpr std::int32_t kLargestScale = 29 << (kMaxQp / 6);

// The reference's shortcuts: the first entry alone, and column 0 with row 0.
constexpr std::uint32_t kFirstEntry = 0x0001;
constexpr std::uint32_t kColumn0AndRow0 = 0x111F;
constexpr std::uint32_t kAnyEntry = 0xFFFF;

struct BlockCase {
    const char* name;
    std::int32_t largestValue;  // entries are drawn from -largestValue..largestValue
    int setOneIn;               // each entry of mayBeSet is set with probability 1 / setOneIn
    std::uint32_t mayBeSet;
    std::uint32_t predictionBase;
    std::uint32_t predictionSpread;
};

constexpr std::int32_t kExtreme = kLargestLevel * kLargestScale;

constexpr BlockCase kCases[] = {
    {"small, mid-range prediction", 300, 2, kAnyEntry, 100, 56},
    {"small, prediction near 0", 300, 2, kAnyEntry, 0, 6},
    {"small, prediction near 255", 300, 2, kAnyEntry, 250, 6},
    {"medium, any prediction", 20000, 3, kAnyEntry, 0, 256},
    {"dense, any prediction", 4000, 1, kAnyEntry, 0, 256},
    {"first entry alone", 20000, 1, kFirstEntry, 0, 256},
    {"column 0 and row 0, small", 2000, 2, kColumn0AndRow0, 0, 256},
    {"column 0 and row 0, extreme", kExtreme, 2, kColumn0AndRow0, 0, 256},
    {"sparse extreme magnitudes", kExtreme, 4, kAnyEntry, 0, 256},
    {"every entry extreme", kExtreme, 1, kAnyEntry, 0, 256},
};

struct Fixture {
    PlacedCoefficients placed;
    PredictionBlock prediction{};
    std::size_t stride = 4;
};

// Entries as the list reader places them: a set entry holds a level, which is never 0.
std::int32_t randomEntry(std::mt19937& random, const BlockCase& c) {
    // Half of the extreme blocks hold nothing but the largest magnitudes.
    if (c.largestValue == kExtreme && random() % 2 == 0) return random() % 2 ? kExtreme : -kExtreme;
    std::uniform_int_distribution<std::int32_t> value(1, c.largestValue);
    return random() % 2 ? value(random) : -value(random);
}

Fixture randomFixture(std::mt19937& random, const BlockCase& c) {
    Fixture f;
    PlacedCoefficients& placed = f.placed;
    for (std::uint32_t e = 0; e < 16; ++e) {
        const bool set =
            (c.mayBeSet >> e & 1) != 0 && random() % static_cast<std::uint32_t>(c.setOneIn) == 0;
        // The block loop leaves blocks without entries to the prediction alone.
        if (!set && !(e == 15 && placed.entries == 0)) continue;
        const std::int32_t entry = randomEntry(random, c);
        const std::uint32_t at = set ? e : 0;
        placed.block[at] = entry;
        placed.entries |= 1u << at;
    }
    for (auto& sample : f.prediction) {
        sample = static_cast<std::uint8_t>(c.predictionBase + random() % c.predictionSpread);
    }
    f.stride = 4 + random() % 13;
    return f;
}

constexpr std::uint8_t kGuard = 0xA5;

// The plane around the block: guards before, beside and after it catch a store off its rows.
std::vector<std::uint8_t> run(ResidualKernel kernel, const Fixture& f) {
    std::vector<std::uint8_t> plane(16 + 4 * f.stride + 16, kGuard);
    kernel(f.prediction.data(), f.placed, plane.data() + 16, f.stride, 32);
    return plane;
}

TEST(ResidualKernelsTest, SIMDFormsMatchTheReferenceOnRandomBlocks) {
    const ResidualKernelTargets targets = simdResidualKernelsThisProcessorRuns();
    if (targets.count == 0) GTEST_SKIP() << "no SIMD form for this processor";
    for (std::size_t t = 0; t < targets.count; ++t) {
        const auto& simd = targets.forms[t];
        std::mt19937 random(29);
        for (const BlockCase& c : kCases) {
            for (int trial = 0; trial < 5000; ++trial) {
                const Fixture f = randomFixture(random, c);
                ASSERT_EQ(run(simd.kernel, f), run(&scalarAddPlacedResidual, f))
                    << simd.target << ", " << c.name << ", trial " << trial;
            }
        }
    }
}

}  // namespace
}  // namespace vexa
