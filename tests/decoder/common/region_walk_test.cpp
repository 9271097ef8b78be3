// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/common/region_walk.h"

#include <gtest/gtest.h>

#include <array>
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

// The same family refilling between telling a row's last code and skipping it, as the 16-bit
// decoder does.
struct NarrowRefillingLate : Narrow {
    static constexpr bool kRefillsBeforeLastSkip = true;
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
    expectFullBlocksMatchTheReference<NarrowRefillingLate>();
}

TEST(RegionWalkTest, FullBlocksMatchTheReferenceFor18BitPixels) {
    expectFullBlocksMatchTheReference<Lossless18Family>();
}

// Random bytes, or blocks of the longest codes between random modes, cut to length bytes: kind 1
// takes class 6 (12 bits, the most a row of table codes can take), kind 2 mixes them with escapes
// followed by 18 random bits (the 18-bit family's escape, the longest code).
std::vector<std::uint8_t> bandStream(std::mt19937& random, int kind, std::size_t length) {
    std::vector<std::uint8_t> stream;
    std::uint64_t bits = 0;
    int count = 0;
    const auto put = [&](std::uint32_t value, int width) {
        bits = bits << width | value;
        for (count += width; count >= 8; count -= 8) {
            stream.push_back(static_cast<std::uint8_t>(bits >> (count - 8)));
        }
    };
    while (stream.size() < length) {
        if (kind == 0) {
            put(random() & 0xFF, 8);
            continue;
        }
        const std::uint32_t mode = random() % 4;
        put(mode, 2);
        if (mode == kFill) continue;
        for (int code = 0; code < 16; ++code) {
            if (kind == 2 && random() % 2 == 0) {
                put(kEscapeFirst4, 4);
                put(random() & 0x3FFFF, 18);
            } else {
                put(0x600 | (random() & 0xFF), 12);
            }
        }
    }
    stream.resize(length);
    return stream;
}

// A whole band decodes as the reference region by region, with the window's state carried from
// block to block and across fills, edge regions and escapes, also where the stream ends inside the
// band: there the refills take the bytes one by one and the rest reads as 0.
template <class Family>
void expectBandsMatchTheReference() {
    std::mt19937 random(5);
    for (int trial = 0; trial < 900; ++trial) {
        const int width = std::array{4, 8, 13, 16, 22}[trial % 5];
        const std::ptrdiff_t y0 = trial % 2 == 0 ? 0 : 4;
        const int kind = trial >= 600 ? 2 : trial % 3 == 0 ? 0 : 1;
        const auto stream =
            bandStream(random, kind, std::uniform_int_distribution<std::size_t>(1, 120)(random));
        // Two bands, the second of 1 to 4 rows: a right-edge region ends the first.
        const int secondHeight = 1 + trial / 5 % 4;
        std::vector<typename Family::Pixel> fast(static_cast<std::size_t>(width) * 12);
        for (auto& pixel : fast) pixel = static_cast<typename Family::Pixel>(random());
        std::vector<typename Family::Pixel> reference = fast;

        Family fastFamily;
        BitReader fastReader(stream, 0);
        decodeBand(fastFamily, fastReader, fast.data(), width, y0, 4);
        decodeBand(fastFamily, fastReader, fast.data(), width, y0 + 4, secondHeight);
        Family referenceFamily;
        BitReader referenceReader(stream, 0);
        const auto decodeReference = [&](const Region& region) {
            if (region.y0 == 0) {
                decodeRegion<Family, true>(referenceFamily, referenceReader, reference.data(),
                                           width, region);
            } else {
                decodeRegion<Family, false>(referenceFamily, referenceReader, reference.data(),
                                            width, region);
            }
        };
        forEachRegionInBand(width, y0, 4, decodeReference);
        forEachRegionInBand(width, y0 + 4, secondHeight, decodeReference);
        ASSERT_EQ(fast, reference) << "trial " << trial;
        ASSERT_EQ(fastReader.consumedBits(), referenceReader.consumedBits()) << "trial " << trial;
    }
}

TEST(RegionWalkTest, BandsMatchTheReference) {
    expectBandsMatchTheReference<Narrow>();
    expectBandsMatchTheReference<NarrowRefillingLate>();
    expectBandsMatchTheReference<Lossless18Family>();
}

}  // namespace
}  // namespace vexa
