// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/residual.h"

#include <array>

#include "decoder/lossy16/dequant_tables.h"
#include "decoder/lossy16/lossy_context.h"

namespace vexa {
namespace {

constexpr std::int32_t kReconstructionShift = 6;

// The butterfly of the inverse transform, in place on four values.
inline void inverseButterfly(std::int32_t& s0, std::int32_t& s1, std::int32_t& s2,
                             std::int32_t& s3) {
    const std::int32_t e0 = s0 + s2;
    const std::int32_t e1 = s0 - s2;
    const std::int32_t e2 = (s1 >> 1) - s3;
    const std::int32_t e3 = s1 + (s3 >> 1);
    s0 = e0 + e3;
    s1 = e1 + e2;
    s2 = e1 - e2;
    s3 = e0 - e3;
}

// Clips a reconstructed sum; with kInTableReach the caller has proved it lies within the clip
// table, so the clamp is left out.
template <bool kInTableReach>
inline std::uint8_t clipSum(std::int32_t sum) {
    if constexpr (kInTableReach) {
        const std::int32_t index = sum + kClipMargin;
        return static_cast<std::uint8_t>(kClipTable[static_cast<std::size_t>(index)]);
    } else {
        return clipSample(sum);
    }
}

// The whole transform of a placed block: the vertical pass over the columns, then the horizontal
// pass over the rows, which yields the residual of each row and writes its samples at once.
template <bool kInTableReach>
void transformAndAdd(std::array<std::int32_t, 16> block, const std::uint8_t* prediction,
                     std::uint8_t* destination, std::size_t stride, std::int32_t rounding) {
    for (std::size_t x = 0; x < 4; ++x) {
        inverseButterfly(block[x], block[4 + x], block[8 + x], block[12 + x]);
    }
    for (std::size_t y = 0; y < 4; ++y) {
        std::int32_t* row = &block[4 * y];
        inverseButterfly(row[0], row[1], row[2], row[3]);
        std::uint8_t* out = destination + y * stride;
        for (std::size_t x = 0; x < 4; ++x) {
            out[x] = clipSum<kInTableReach>(prediction[4 * y + x] +
                                            ((row[x] + rounding) >> kReconstructionShift));
        }
    }
}

}  // namespace

bool reconstructResidual(const PredictionBlock& prediction, const CoefficientList& coefficients,
                         std::span<std::uint8_t> destination, const LossyContext& context) {
    const DequantTable& scales = *context.dequantTable;

    // Placement and dequantisation. Each level takes the position after its run of zeros.
    std::array<std::int32_t, 16> block{};
    std::int32_t position = 0;
    for (std::size_t k = 0;; ++k) {
        position += coefficients.runs[k];
        if (position < 0 || position > 15) return false;
        const auto at = static_cast<std::size_t>(position);
        // Scaling the positive scale rather than the signed product keeps the shift defined.
        block[kScanOrder[at]] = coefficients.levels[k] * (scales[at] << context.qpDiv6);
        if (k == 15 || coefficients.levels[k + 1] == 0) break;
        if (++position == 16) break;
    }
    const std::size_t stride = context.paddedWidth;
    const std::int32_t rounding = context.roundingConstant;

    // A lone first coefficient passes the transform unchanged into all 16 residuals.
    if (position == 0) {
        const std::int32_t residual = (block[0] + rounding) >> kReconstructionShift;
        for (std::size_t y = 0; y < 4; ++y) {
            std::uint8_t* out = &destination[y * stride];
            for (std::size_t x = 0; x < 4; ++x)
                out[x] = clipSample(prediction[4 * y + x] + residual);
        }
        return true;
    }

    transformAndAdd<false>(block, prediction.data(), destination.data(), stride, rounding);
    return true;
}

ShiftedScales shiftedScales(const LossyContext& context) {
    ShiftedScales scales{};
    for (std::size_t k = 0; k < 16; ++k) scales[k] = (*context.dequantTable)[k] << context.qpDiv6;
    return scales;
}

bool placeCoefficients(const CoefficientList& coefficients, PlacedCoefficients& placed,
                       const LossyContext& context) {
    const ShiftedScales scales = shiftedScales(context);
    placed.block = {};
    PlacementState state;
    bool fits = true;
    for (std::size_t k = 0; k < 16 && coefficients.levels[k] != 0; ++k) {
        const Placement step =
            placeLevel(placed.block, state, scales, coefficients.levels[k], coefficients.runs[k]);
        fits = step != Placement::kOverflow;
        if (step != Placement::kPlaced) break;
    }
    placed.entries = state.entries;
    return fits;
}

namespace {

// Residuals within this bound, added to any prediction, index the clip table directly.
constexpr std::int32_t kUnclampedResidual = kClipMargin;
// The largest magnitude sum whose residuals, (t + 32) >> 6 for |t| <= sum, stay within it.
constexpr std::int32_t kUnclampedMagnitudes = (kUnclampedResidual + 1) * 64 - 32 - 1;
static_assert(((kUnclampedMagnitudes + 32) >> kReconstructionShift) <= kUnclampedResidual);
static_assert(((-kUnclampedMagnitudes + 32) >> kReconstructionShift) >= -kUnclampedResidual);

template <bool kInTableReach>
void addResidual(const std::uint8_t* prediction, const PlacedCoefficients& placed,
                 std::uint8_t* destination, std::size_t stride, std::int32_t rounding) {
    const std::array<std::int32_t, 16>& b = placed.block;

    // Column 0 and row 0 only (the first four coding positions and a few more): the vertical pass
    // leaves columns 1..3 constant down the block, so the horizontal pass of row y is the column
    // 0 value v[y] plus one offset per column, the same for every row.
    constexpr std::uint32_t kColumn0AndRow0 = 0x111F;
    if ((placed.entries & ~kColumn0AndRow0) == 0) {
        std::int32_t v0 = b[0], v1 = b[4], v2 = b[8], v3 = b[12];
        inverseButterfly(v0, v1, v2, v3);
        const std::array<std::int32_t, 4> v = {v0 + rounding, v1 + rounding, v2 + rounding,
                                               v3 + rounding};
        const std::int32_t e2 = (b[1] >> 1) - b[3];
        const std::int32_t e3 = b[1] + (b[3] >> 1);
        const std::array<std::int32_t, 4> offsets = {b[2] + e3, e2 - b[2], -b[2] - e2, b[2] - e3};
        for (std::size_t y = 0; y < 4; ++y) {
            std::uint8_t* out = destination + y * stride;
            for (std::size_t x = 0; x < 4; ++x) {
                out[x] = clipSum<kInTableReach>(prediction[4 * y + x] +
                                                ((v[y] + offsets[x]) >> kReconstructionShift));
            }
        }
        return;
    }

    transformAndAdd<kInTableReach>(b, prediction, destination, stride, rounding);
}

}  // namespace

void scalarAddPlacedResidual(const std::uint8_t* prediction, const PlacedCoefficients& placed,
                             std::uint8_t* destination, std::size_t stride, std::int32_t rounding) {
    // Most blocks are small enough that no sum can leave the clip table's reach. Neither pass of
    // the transform gives a value of greater magnitude than the sum over its inputs, so the sum of
    // the entries' magnitudes bounds every residual before rounding.
    std::int32_t magnitudes = 0;
    for (const std::int32_t value : placed.block) magnitudes += value < 0 ? -value : value;
    if (magnitudes <= kUnclampedMagnitudes) {
        addResidual<true>(prediction, placed, destination, stride, rounding);
    } else {
        addResidual<false>(prediction, placed, destination, stride, rounding);
    }
}

ResidualKernel chosenResidualKernel() {
    return simdResidualKernelsThisProcessorRuns().chosen(&scalarAddPlacedResidual);
}

}  // namespace vexa
