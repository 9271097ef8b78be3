// SPDX-License-Identifier: BSD-2-Clause
// Prediction of one plane's 4x4 block from neighbouring samples of the same plane.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "decoder/lossy16/coefficient_list.h"
#include "decoder/lossy16/lossy_context.h"

namespace vexa {

// Entry 4 * row + column.
using PredictionBlock = std::array<std::uint8_t, 16>;

// Numbered as coded in the bitstream, and named as the format names its modes, not as constants.
// NOLINTBEGIN(readability-identifier-naming)
enum class PredictionMode : std::uint8_t {
    DiagonalDownRight = 0,
    HorizontalDown = 1,
    Dc = 2,
    Horizontal = 3,
    Vertical = 4,
    VerticalLeft = 5,
    DiagonalDownLeft = 6,
    HorizontalUp = 7,
};
// NOLINTEND(readability-identifier-naming)

// Rebuilds the block of block row 0 whose top-left sample is plane[x]: predicted from the mean of
// the left column, or 128 for the first block, plus the list's residual. False when the list
// cannot be placed in the block.
bool reconstructFirstRowBlock(std::span<std::uint8_t> plane, std::size_t x,
                              const CoefficientList& coefficients, const LossyContext& context);

// The same block from a list the block loop has already placed.
struct PlacedCoefficients;
void reconstructFirstRowBlock(std::span<std::uint8_t> plane, std::size_t x,
                              const PlacedCoefficients& placed, const LossyContext& context);

// The prediction of the block at plane offset o of a block row below the first, in a plane whose
// lines are stride samples long. Neighbours are read at fixed offsets wherever the block lies: the
// lines of a plane follow one another, so a row's first block takes its left column from the ends
// of the lines above, and its last block its above-right samples from the start of its own top
// line.
PredictionBlock predictBlock(std::span<const std::uint8_t> plane, std::size_t o,
                             PredictionMode mode, std::size_t stride);

// predictPlanes, predictBlock's for the three planes of one block, is the plain prediction kernel
// (prediction_kernels.h).

// Writes the block unchanged, one 4-byte row per line of the plane. Inline: the block loop runs
// it for nearly half its lists.
inline void copyPredictionBlock(const PredictionBlock& prediction,
                                std::span<std::uint8_t> destination, std::size_t stride) {
    for (std::size_t y = 0; y < 4; ++y)
        std::memcpy(&destination[y * stride], &prediction[4 * y], 4);
}

}  // namespace vexa
