// SPDX-License-Identifier: BSD-2-Clause
// Dequantisation, inverse transform and clipping of one plane's 4x4 block.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/coefficient_list.h"
#include "decoder/lossy16/dequant_tables.h"
#include "decoder/lossy16/lossy_context.h"

namespace vexa {

inline constexpr std::int32_t kClipMargin = 84;
inline constexpr std::int32_t kClipLowest = -kClipMargin;
inline constexpr std::int32_t kClipHighest = 255 + kClipMargin;

// 84 entries of 0, then 0..255, then 84 entries of 255: sum s is entry s + 84.
inline constexpr std::array<std::int32_t, 256 + 2 * kClipMargin> kClipTable = [] {
    std::array<std::int32_t, 256 + 2 * kClipMargin> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = std::clamp(static_cast<std::int32_t>(i) - kClipMargin, 0, 255);
    }
    return table;
}();

// A reconstructed sum clipped to 0..255. Sums beyond the table's reach are first brought to its
// ends, which clip the same way; min and max compile to conditional moves, so the lookup stays
// free of branches.
inline std::uint8_t clipSample(std::int32_t sum) {
    const std::int32_t index = std::min(std::max(sum, kClipLowest), kClipHighest) + kClipMargin;
    return static_cast<std::uint8_t>(kClipTable[static_cast<std::size_t>(index)]);
}

// Adds the residual of coefficients (whose levels[0] is not 0) to prediction and writes the block
// at destination, row y at y * paddedWidth of the context. False, with nothing written, when a run
// carries the scan position past 15 at a pair that would be placed.
bool reconstructResidual(const PredictionBlock& prediction, const CoefficientList& coefficients,
                         std::span<std::uint8_t> destination, const LossyContext& context);

// The block loop's form of the same work: the list reader places and dequantises each level as it
// reads it, so no CoefficientList is stored, and the set entries tell the transform which of its
// shortcuts applies.
struct PlacedCoefficients {
    // CoefficientBlock layout; unset entries are 0. With no entry set it carries no meaning: the
    // block loop then leaves it as it was.
    std::array<std::int32_t, 16> block{};
    std::uint32_t entries = 0;  // bit e set when block entry e holds a level
};

// Scales per coding position, already shifted left by qpDiv6.
using ShiftedScales = std::array<std::int32_t, 16>;
ShiftedScales shiftedScales(const LossyContext& context);

// Where a list's placement stands; kept apart from the block so that it can live in registers.
struct PlacementState {
    std::int32_t position = 0;  // next coding position
    std::uint32_t entries = 0;
};

// Coding position -> the bit of its block entry in PlacedCoefficients::entries.
inline constexpr std::array<std::uint32_t, 16> kScanEntryBits = [] {
    std::array<std::uint32_t, 16> bits{};
    for (std::size_t k = 0; k < 16; ++k) bits[k] = 1u << kScanOrder[k];
    return bits;
}();

// One step of the placement: puts level at the coding position after run more zeros. Overflow
// when that passes position 15; full once position 16 is reached, with nothing more to place.
enum class Placement : std::uint8_t { kPlaced, kFull, kOverflow };
inline Placement placeLevel(std::array<std::int32_t, 16>& block, PlacementState& state,
                            const ShiftedScales& scales, std::int32_t level, std::int32_t run) {
    state.position += run;
    if (state.position > 15) return Placement::kOverflow;
    const auto at = static_cast<std::size_t>(state.position);
    const std::int32_t value = level * scales[at];
    block[kScanOrder[at]] = value;
    state.entries |= kScanEntryBits[at];
    return ++state.position == 16 ? Placement::kFull : Placement::kPlaced;
}

// Places a whole list as reconstructResidual does; false when it does not fit.
bool placeCoefficients(const CoefficientList& coefficients, PlacedCoefficients& placed,
                       const LossyContext& context);

// Adds the residual of placed (with at least one entry set) to prediction and writes the block:
// the same samples that reconstructResidual writes for the list that was placed. It runs the
// context's kernel (residual_kernels.h), scalarAddPlacedResidual or a SIMD form of it. Inline, so
// that the block loop calls the kernel directly.
inline void addPlacedResidual(const PredictionBlock& prediction, const PlacedCoefficients& placed,
                              std::span<std::uint8_t> destination, const LossyContext& context) {
    context.addResidual(prediction.data(), placed, destination.data(), context.paddedWidth,
                        context.roundingConstant);
}

}  // namespace vexa
