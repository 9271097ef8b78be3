// SPDX-License-Identifier: BSD-2-Clause
// The block loop's prediction of one block of the three planes under one mode, as a table of
// kernels: the plain reference (predictPlanes) and SIMD forms that must match it sample for
// sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/core/kernel_targets.h"

namespace vexa {

enum class PredictionMode : std::uint8_t;
using PredictionBlock = std::array<std::uint8_t, 16>;  // entry 4 * row + column

using PredictionKernel = void (*)(const std::array<std::span<std::uint8_t>, 3>& planes,
                                  std::size_t o, PredictionMode mode, std::size_t stride,
                                  std::array<PredictionBlock, 3>& predictions);

// The reference, declared with the block's other predictions in block_prediction.h.
void predictPlanes(const std::array<std::span<std::uint8_t>, 3>& planes, std::size_t o,
                   PredictionMode mode, std::size_t stride,
                   std::array<PredictionBlock, 3>& predictions);

// The SIMD forms this processor runs, best first; none where no SIMD form is built.
using PredictionKernelTargets = core::KernelTargets<PredictionKernel>;
PredictionKernelTargets simdPredictionKernelsThisProcessorRuns();

// The best SIMD form unless VEXA_SIMD=scalar or there is none, else predictPlanes.
PredictionKernel chosenPredictionKernel();

}  // namespace vexa
