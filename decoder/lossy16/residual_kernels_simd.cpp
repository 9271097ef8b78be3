// SPDX-License-Identifier: BSD-2-Clause
// The SIMD forms of the block reconstruction, compiled once per Highway target (header-only
// Highway) and chosen at run time. A build without Highway (the WebAssembly module) has none.
// One 128-bit vector holds a row of four int32 values, as wide as the plain code's arithmetic, so
// every sum is the one the reference forms.
#include "decoder/lossy16/residual_kernels.h"

#include <array>
#include <cstring>

#include "decoder/lossy16/residual.h"

#ifdef VEXA_WITH_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/lossy16/residual_kernels_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vexa::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane holds no row; this target is never chosen.
ResidualKernel ResidualKernelOfTarget() {
    return &scalarAddPlacedResidual;
}
#else
using Rows = hn::Full128<std::int32_t>;
using Row = hn::Vec<Rows>;

// The butterfly on four vectors, lane by lane, with the plain code's shifts.
HWY_INLINE void Butterfly(Row& s0, Row& s1, Row& s2, Row& s3) {
    const Row e0 = hn::Add(s0, s2);
    const Row e1 = hn::Sub(s0, s2);
    const Row e2 = hn::Sub(hn::ShiftRight<1>(s1), s3);
    const Row e3 = hn::Add(s1, hn::ShiftRight<1>(s3));
    s0 = hn::Add(e0, e3);
    s1 = hn::Add(e1, e2);
    s2 = hn::Sub(e1, e2);
    s3 = hn::Sub(e0, e3);
}

HWY_INLINE void Transpose(Row& r0, Row& r1, Row& r2, Row& r3) {
    const Rows d;
    const hn::Repartition<std::int64_t, Rows> d64;
    const auto t0 = hn::BitCast(d64, hn::InterleaveLower(d, r0, r1));
    const auto t1 = hn::BitCast(d64, hn::InterleaveLower(d, r2, r3));
    const auto t2 = hn::BitCast(d64, hn::InterleaveUpper(d, r0, r1));
    const auto t3 = hn::BitCast(d64, hn::InterleaveUpper(d, r2, r3));
    r0 = hn::BitCast(d, hn::InterleaveLower(d64, t0, t1));
    r1 = hn::BitCast(d, hn::InterleaveUpper(d64, t0, t1));
    r2 = hn::BitCast(d, hn::InterleaveLower(d64, t2, t3));
    r3 = hn::BitCast(d, hn::InterleaveUpper(d64, t2, t3));
}

// Byte 4 * row + column of a block <-> byte 4 * column + row: the exchange is its own inverse.
constexpr std::array<std::uint8_t, 16> kExchangeRowsAndColumns = {0, 4, 8,  12, 1, 5, 9,  13,
                                                                  2, 6, 10, 14, 3, 7, 11, 15};

// The whole transform for every block: with all four rows in vectors it costs less than the
// reference's branches to its shortcuts. The rounding goes into the first entry: it reaches every
// residual unchanged through both passes, whose halvings never take in the first row or column.
// The second pass leaves a column in each vector; the sums are formed column by column in 16 bits,
// whose saturation clips the same as the reference's clip (a residual beyond 16 bits puts any sum
// past 0..255 already), and one byte shuffle turns the clipped block back into rows.
void AddPlacedResidual(const std::uint8_t* HWY_RESTRICT prediction,
                       const PlacedCoefficients& placed, std::uint8_t* HWY_RESTRICT destination,
                       std::size_t stride, std::int32_t rounding) {
    const Rows d;
    const std::int32_t* block = placed.block.data();
    // Put in a lane from a register: an array built on the stack is two stores that the vector
    // load cannot be forwarded from, and it waited for them to reach the cache.
    Row r0 = hn::Add(hn::LoadU(d, block), hn::InsertLane(hn::Zero(d), 0, rounding));
    Row r1 = hn::LoadU(d, block + 4);
    Row r2 = hn::LoadU(d, block + 8);
    Row r3 = hn::LoadU(d, block + 12);
    Butterfly(r0, r1, r2, r3);  // the columns, a lane each
    Transpose(r0, r1, r2, r3);
    Butterfly(r0, r1, r2, r3);  // the rows, a lane each: vector x is now column x

    const hn::Full128<std::int16_t> d16;
    const hn::Full64<std::uint8_t> d8Half;
    const hn::Full128<std::uint8_t> d8;
    // Two columns per vector, in order (a 128-bit demotion keeps its lanes' order).
    const auto columns01 = hn::ReorderDemote2To(d16, hn::ShiftRight<6>(r0), hn::ShiftRight<6>(r1));
    const auto columns23 = hn::ReorderDemote2To(d16, hn::ShiftRight<6>(r2), hn::ShiftRight<6>(r3));
    const auto exchange = hn::LoadU(d8, kExchangeRowsAndColumns.data());
    const auto predictionColumns = hn::TableLookupBytes(hn::LoadU(d8, prediction), exchange);
    const auto sums01 =
        hn::SaturatedAdd(columns01, hn::PromoteTo(d16, hn::LowerHalf(d8Half, predictionColumns)));
    const auto sums23 =
        hn::SaturatedAdd(columns23, hn::PromoteTo(d16, hn::UpperHalf(d8Half, predictionColumns)));
    const auto clipped =
        hn::Combine(d8, hn::DemoteTo(d8Half, sums23), hn::DemoteTo(d8Half, sums01));
    const auto rows =
        hn::BitCast(hn::Full128<std::uint32_t>(), hn::TableLookupBytes(clipped, exchange));
    for (std::size_t y = 0; y < 4; ++y) {
        const std::uint32_t row = hn::ExtractLane(rows, y);
        std::memcpy(destination + y * stride, &row, 4);
    }
}

ResidualKernel ResidualKernelOfTarget() {
    return &AddPlacedResidual;
}
#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace vexa::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "decoder/core/highway_targets.h"

namespace vexa {

ResidualKernelTargets simdResidualKernelsThisProcessorRuns() {
    ResidualKernelTargets targets;
    VEXA_EACH_HIGHWAY_TARGET_RUN(targets.add, ResidualKernelOfTarget);
    return targets;
}

}  // namespace vexa
#endif  // HWY_ONCE

#else   // VEXA_WITH_HIGHWAY

namespace vexa {

ResidualKernelTargets simdResidualKernelsThisProcessorRuns() {
    return {};
}

}  // namespace vexa
#endif  // VEXA_WITH_HIGHWAY
