// SPDX-License-Identifier: BSD-2-Clause
// The SIMD forms of the block reconstruction, compiled once per Highway target (header-only
// Highway) and chosen at run time. A build without Highway (the WebAssembly module) has none.
// One 128-bit vector holds a row of four int32 values, as wide as the plain code's arithmetic, so
// every sum is the one the reference forms.
#include "decoder/lossy16/residual_kernels.h"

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

// Adds the prediction row to the rounded residual row and stores its four clipped samples:
// demotion saturates to 0..255, which is the clip.
HWY_INLINE void AddAndStore(Row residual, const std::uint8_t* HWY_RESTRICT prediction,
                            std::uint8_t* HWY_RESTRICT out) {
    const hn::Full32<std::uint8_t> d8;
    const Rows d;
    const Row sum = hn::Add(residual, hn::PromoteTo(d, hn::LoadU(d8, prediction)));
    hn::StoreU(hn::DemoteTo(d8, sum), d8, out);
}

// The whole transform for every block: with all four rows in vectors it costs less than the
// reference's branches to its shortcuts.
void AddPlacedResidual(const std::uint8_t* HWY_RESTRICT prediction,
                       const PlacedCoefficients& placed, std::uint8_t* HWY_RESTRICT destination,
                       std::size_t stride, std::int32_t rounding) {
    const Rows d;
    const std::int32_t* block = placed.block.data();
    Row r0 = hn::LoadU(d, block);
    Row r1 = hn::LoadU(d, block + 4);
    Row r2 = hn::LoadU(d, block + 8);
    Row r3 = hn::LoadU(d, block + 12);
    Butterfly(r0, r1, r2, r3);  // the columns, a lane each
    Transpose(r0, r1, r2, r3);
    Butterfly(r0, r1, r2, r3);  // the rows, a lane each
    Transpose(r0, r1, r2, r3);
    const Row round = hn::Set(d, rounding);
    AddAndStore(hn::ShiftRight<6>(hn::Add(r0, round)), prediction, destination);
    AddAndStore(hn::ShiftRight<6>(hn::Add(r1, round)), prediction + 4, destination + stride);
    AddAndStore(hn::ShiftRight<6>(hn::Add(r2, round)), prediction + 8, destination + 2 * stride);
    AddAndStore(hn::ShiftRight<6>(hn::Add(r3, round)), prediction + 12, destination + 3 * stride);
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
