// SPDX-License-Identifier: BSD-2-Clause
// The block loop's reconstruction of a placed block, as a table of kernels: the plain reference
// (with its shortcuts for blocks of few entries) and SIMD forms that must match it sample for
// sample. Each runs the inverse transform of the dequantised block (the vertical pass over the
// columns, then the horizontal pass over the rows), rounds and shifts, adds the prediction (entry
// 4 * row + column) and clips the sums to 0..255, storing row y at destination + y * stride.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/core/kernel_targets.h"

namespace vexa {

struct PlacedCoefficients;

using ResidualKernel = void (*)(const std::uint8_t* prediction, const PlacedCoefficients& placed,
                                std::uint8_t* destination, std::size_t stride,
                                std::int32_t rounding);

void scalarAddPlacedResidual(const std::uint8_t* prediction, const PlacedCoefficients& placed,
                             std::uint8_t* destination, std::size_t stride, std::int32_t rounding);

// The SIMD forms this processor runs, best first; none where no SIMD form is built.
using ResidualKernelTargets = core::KernelTargets<ResidualKernel>;
ResidualKernelTargets simdResidualKernelsThisProcessorRuns();

// The best SIMD form unless VEXA_SIMD=scalar or there is none, else the reference.
ResidualKernel chosenResidualKernel();

}  // namespace vexa
