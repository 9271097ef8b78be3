// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/common/region_walk.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder/lossless16/delta_tables.h"
#include "decoder/lossless18/lossless18_family.h"

namespace vexa {
namespace {

// The 16-bit family as its decoder defines it, with escapes that need no separate stream.
struct Narrow {
    using Pixel = std::uint16_t;
    static constexpr int kMaxCodeBits = kPixelCodePeekBits;
    const DeltaTable& deltas = deltaTableA;
    std::uint16_t nextEscape = 0x1234;
    static Pixel add(Pixel p, std::int32_t d) { return static_cast<Pixel>(p + d); }
    Pixel escape(BitReader&) { return nextEscape += 0x0F0F; }
    static bool failed() { return false; }
};

// The fast full-block path decodes exactly as the pixel-by-pixel reference, for random streams,
// at the top edge and below it, in column 0 and elsewhere, over arrays with earlier content.
template <class Family>
void expectFullBlocksMatchTheReference() {
    std::mt19937 random(11);
    constexpr int kWidth = 12;
    constexpr int kHeight = 12;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::uint8_t> stream(96);
        for (auto& byte : stream) byte = static_cast<std::uint8_t>(random());
        std::vector<typename Family::Pixel> fast(kWidth * kHeight);
        for (auto& pixel : fast) pixel = static_cast<typename Family::Pixel>(random());
        std::vector<typename Family::Pixel> reference = fast;
        const Region region{4 * (trial % 3), 4 * ((trial / 3) % 3), 4, 4};

        Family fastFamily;
        BitReader fastReader(stream, 0);
        decodeRegionAnywhere(fastFamily, fastReader, fast.data(), kWidth, region);
        Family referenceFamily;
        BitReader referenceReader(stream, 0);
        if (region.y0 == 0) {
            decodeRegion<Family, true>(referenceFamily, referenceReader, reference.data(), kWidth,
                                       region);
        } else {
            decodeRegion<Family, false>(referenceFamily, referenceReader, reference.data(), kWidth,
                                        region);
        }
        ASSERT_EQ(fast, reference) << "trial " << trial;
        ASSERT_EQ(fastReader.consumedBits(), referenceReader.consumedBits()) << "trial " << trial;
    }
}

TEST(RegionWalkTest, FullBlocksMatchTheReferenceFor16BitPixels) {
    expectFullBlocksMatchTheReference<Narrow>();
}

TEST(RegionWalkTest, FullBlocksMatchTheReferenceFor18BitPixels) {
    expectFullBlocksMatchTheReference<Lossless18Family>();
}

}  // namespace
}  // namespace vexa
