// SPDX-License-Identifier: BSD-2-Clause
// The SIMD forms of the block prediction, compiled once per Highway target (header-only Highway)
// and chosen at run time; a build without Highway (the WebAssembly module) has none. The
// neighbours of a block go into one vector of 16 bytes, the edge: left column bottom to top,
// the top-left sample, then the eight samples above and above right. Every mean a mode needs is
// then a lane of one of two vectors, the pairwise and the three-tap means along the edge, and
// each directional mode's block is one byte lookup into the edge and the two vectors of means.
#include "decoder/lossy16/prediction_kernels.h"

#include <cstring>

#include "decoder/lossy16/block_prediction.h"

#ifdef VEXA_WITH_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/lossy16/prediction_kernels_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#ifndef VEXA_PREDICTION_LOOKUPS
#define VEXA_PREDICTION_LOOKUPS
namespace vexa::prediction_lookups {

// Lanes of the edge: l3 twice (the second copy gives the three-tap mean at l3 its end value),
// l2, l1, l0, the top-left sample, a0 .. a7, and a7 twice more.
constexpr std::uint8_t kL3 = 1;
constexpr std::uint8_t kL0 = 4;
constexpr std::uint8_t kA0 = 6;

// A lane of the edge (table 0), of the pairwise means (1: lane i is the mean of edge lanes i and
// i + 1) or of the three-tap means (2: centred on edge lane i).
struct Source {
    std::uint8_t table;
    std::uint8_t lane;
};
constexpr Source edge(int lane) {
    return {0, static_cast<std::uint8_t>(lane)};
}
constexpr Source mean2(int lane) {
    return {1, static_cast<std::uint8_t>(lane)};
}
constexpr Source mean3(int lane) {
    return {2, static_cast<std::uint8_t>(lane)};
}

using BlockSources = std::array<Source, 16>;

// Row y of the block is values[first[y] .. first[y] + 3], as the plain code builds it.
template <std::size_t N>
constexpr BlockSources rowsFrom(const std::array<Source, N>& values,
                                const std::array<std::size_t, 4>& first) {
    BlockSources block{};
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < 4; ++x) block[4 * y + x] = values[first[y] + x];
    }
    return block;
}

constexpr BlockSources sourcesOf(PredictionMode mode) {
    using M = PredictionMode;
    switch (mode) {
        case M::DiagonalDownRight:
            return rowsFrom(
                std::array{mean3(2), mean3(3), mean3(4), mean3(5), mean3(6), mean3(7), mean3(8)},
                {3, 2, 1, 0});
        case M::HorizontalDown:
            return rowsFrom(std::array{mean2(1), mean3(2), mean2(2), mean3(3), mean2(3), mean3(4),
                                       mean2(4), mean3(5), mean3(6), mean3(7)},
                            {6, 4, 2, 0});
        case M::Horizontal:
            return rowsFrom(std::array{edge(kL0), edge(kL0), edge(kL0), edge(kL0), edge(kL0 - 1),
                                       edge(kL0 - 1), edge(kL0 - 1), edge(kL0 - 1), edge(kL0 - 2),
                                       edge(kL0 - 2), edge(kL0 - 2), edge(kL0 - 2), edge(kL3),
                                       edge(kL3), edge(kL3), edge(kL3)},
                            {0, 4, 8, 12});
        case M::Vertical:
            return rowsFrom(std::array{edge(kA0), edge(kA0 + 1), edge(kA0 + 2), edge(kA0 + 3)},
                            {0, 0, 0, 0});
        case M::VerticalLeft:
            // Pairwise means of a0.. in even rows, three-tap means in odd rows, each pair of
            // rows one lane further right.
            return rowsFrom(std::array{mean2(kA0), mean2(kA0 + 1), mean2(kA0 + 2), mean2(kA0 + 3),
                                       mean2(kA0 + 4), mean3(kA0 + 1), mean3(kA0 + 2),
                                       mean3(kA0 + 3), mean3(kA0 + 4), mean3(kA0 + 5)},
                            {0, 5, 1, 6});
        case M::DiagonalDownLeft:
            return rowsFrom(std::array{mean3(7), mean3(8), mean3(9), mean3(10), mean3(11),
                                       mean3(12), mean3(13)},
                            {0, 1, 2, 3});
        case M::HorizontalUp:
            return rowsFrom(std::array{mean2(3), mean3(3), mean2(2), mean3(2), mean2(1), mean3(1),
                                       edge(kL3), edge(kL3), edge(kL3), edge(kL3)},
                            {0, 2, 4, 6});
        case M::Dc:
            break;
    }
    return {};  // the mean of the neighbours is not a lookup
}

// Per mode, one index vector per table: the lane, or 0x80 (zero) where another table gives it.
using Lookups = std::array<std::array<std::uint8_t, 16>, 3>;
constexpr std::array<Lookups, 8> kLookups = [] {
    std::array<Lookups, 8> lookups{};
    for (std::size_t mode = 0; mode < 8; ++mode) {
        const BlockSources sources = sourcesOf(static_cast<PredictionMode>(mode));
        for (std::size_t table = 0; table < 3; ++table) {
            for (std::size_t i = 0; i < 16; ++i) {
                lookups[mode][table][i] = sources[i].table == table ? sources[i].lane : 0x80;
            }
        }
    }
    return lookups;
}();

// The bytes of a load from the top-left sample: c, a0 .. a7, placed at their edge lanes.
constexpr std::array<std::uint8_t, 16> kTopToEdge = {0x80, 0x80, 0x80, 0x80, 0x80, 0, 1, 2,
                                                     3,    4,    5,    6,    7,    8, 8, 8};

// The last bytes of the left neighbour's rows 3, 3, 2, 1, 0 (four bytes a row), at their edge
// lanes.
constexpr std::array<std::uint8_t, 16> kLeftToEdge = {
    15, 15, 11, 7, 3, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The edge lanes of l3 .. l0 and a0 .. a3.
constexpr std::array<std::uint8_t, 16> kDcNeighbours = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0,    0,    0,    0, 0,    0};

}  // namespace vexa::prediction_lookups
#endif  // VEXA_PREDICTION_LOOKUPS

HWY_BEFORE_NAMESPACE();
namespace vexa::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// Byte lookups need whole vectors; this target is never chosen.
PredictionKernel PredictionKernelOfTarget() {
    return &predictPlanes;
}
#else
using Bytes = hn::Full128<std::uint8_t>;
using ByteVec = hn::Vec<Bytes>;
namespace lookups = vexa::prediction_lookups;

HWY_INLINE ByteVec Edge(const std::uint8_t* HWY_RESTRICT plane, std::size_t o, std::size_t stride) {
    const Bytes d;
    const std::size_t above = o - stride;
    // The 16 bytes from the top-left sample end within the block's own rows, which are at
    // least 4 wide.
    const ByteVec top = hn::TableLookupBytesOr0(hn::LoadU(d, plane + above - 1),
                                                hn::LoadU(d, lookups::kTopToEdge.data()));
    // The left column is the last byte of each row of the block before, read as the four bytes
    // that block stored: a single byte inside a recent store is not always forwarded from it.
    const hn::Full128<std::uint32_t> d32;
    const auto word = [&](std::size_t row) {
        std::uint32_t bytes;
        std::memcpy(&bytes, plane + o - 4 + row * stride, 4);
        return bytes;
    };
    auto words = hn::InsertLane(hn::Zero(d32), 0, word(0));
    words = hn::InsertLane(words, 1, word(1));
    words = hn::InsertLane(words, 2, word(2));
    words = hn::InsertLane(words, 3, word(3));
    const ByteVec left =
        hn::TableLookupBytesOr0(hn::BitCast(d, words), hn::LoadU(d, lookups::kLeftToEdge.data()));
    return hn::Or(top, left);
}

// The mean of the four samples above and the four to the left.
HWY_INLINE ByteVec MeanOfNeighbours(ByteVec e) {
    const Bytes d;
    const hn::Repartition<std::uint64_t, Bytes> d64;
    const ByteVec neighbours = hn::And(e, hn::LoadU(d, lookups::kDcNeighbours.data()));
    const std::uint64_t sum = hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(neighbours)));
    return hn::Set(d, static_cast<std::uint8_t>((sum + 4) >> 3));
}

HWY_INLINE ByteVec Directional(ByteVec e, const lookups::Lookups& lookup) {
    const Bytes d;
    const ByteVec previous = hn::ShiftLeftBytes<1>(d, e);
    const ByteVec next = hn::ShiftRightBytes<1>(d, e);
    const ByteVec means2 = hn::AverageRound(e, next);
    // (u + 2v + w + 2) >> 2 is the rounded mean of v and the truncated mean of u and w.
    const ByteVec outer =
        hn::Sub(hn::AverageRound(previous, next), hn::And(hn::Xor(previous, next), hn::Set(d, 1)));
    const ByteVec means3 = hn::AverageRound(e, outer);
    return hn::Or(hn::Or(hn::TableLookupBytesOr0(e, hn::LoadU(d, lookup[0].data())),
                         hn::TableLookupBytesOr0(means2, hn::LoadU(d, lookup[1].data()))),
                  hn::TableLookupBytesOr0(means3, hn::LoadU(d, lookup[2].data())));
}

void PredictPlanes(const std::array<std::span<std::uint8_t>, 3>& planes, std::size_t o,
                   PredictionMode mode, std::size_t stride,
                   std::array<PredictionBlock, 3>& predictions) {
    const Bytes d;
    if (mode == PredictionMode::Dc) {
        for (std::size_t p = 0; p < 3; ++p) {
            const ByteVec e = Edge(planes[p].data(), o, stride);
            hn::StoreU(MeanOfNeighbours(e), d, predictions[p].data());
        }
        return;
    }
    const lookups::Lookups& lookup = lookups::kLookups[static_cast<std::size_t>(mode)];
    for (std::size_t p = 0; p < 3; ++p) {
        const ByteVec e = Edge(planes[p].data(), o, stride);
        hn::StoreU(Directional(e, lookup), d, predictions[p].data());
    }
}

PredictionKernel PredictionKernelOfTarget() {
    return &PredictPlanes;
}
#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace vexa::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "decoder/core/highway_targets.h"

namespace vexa {

PredictionKernelTargets simdPredictionKernelsThisProcessorRuns() {
    PredictionKernelTargets targets;
    VEXA_EACH_HIGHWAY_TARGET_RUN(targets.add, PredictionKernelOfTarget);
    return targets;
}

}  // namespace vexa
#endif  // HWY_ONCE

#else   // VEXA_WITH_HIGHWAY

namespace vexa {

PredictionKernelTargets simdPredictionKernelsThisProcessorRuns() {
    return {};
}

}  // namespace vexa
#endif  // VEXA_WITH_HIGHWAY
