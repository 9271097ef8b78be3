// Dequantisation, inverse transform and clipping of one plane's 4x4 block.
#pragma once

#include <cstdint>
#include <span>

#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/coefficient_list.h"

namespace vexa {

// A reconstructed sum clipped to 0..255.
std::uint8_t clipSample(std::int32_t sum);

// Adds the residual of coefficients (whose levels[0] is not 0) to prediction and writes the block
// at destination, row y at y * paddedWidth. False, with nothing written, when a run carries the
// scan position past 15 at a pair that would be placed.
bool reconstructResidual(const PredictionBlock& prediction, const CoefficientList& coefficients,
                         std::span<std::uint8_t> destination);

}  // namespace vexa
