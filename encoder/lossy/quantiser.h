// SPDX-License-Identifier: BSD-2-Clause
// First choice of one plane's levels for a block: forward transform and a rate-distortion choice
// of each level in the transform domain.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/lossy16/coefficient_list.h"
#include "decoder/lossy16/lossy_context.h"
#include "encoder/lossy/level_code.h"

namespace vexa::lossy {

using Samples = std::array<std::int32_t, 16>;  // entry 4 * row + column
using Levels = std::array<std::int32_t, 16>;   // by coding position

// A plane's levels, what they cost, and the unrounded levels they were chosen from.
struct PlaneCoding {
    Levels levels{};
    std::array<float, 16> wanted{};
    int pairs = 0;
    int bits = 0;
};

// Pairs and bits of the levels.
void countBits(PlaneCoding& coding, const LevelCode& code);

// The list the decoder reads for the levels.
CoefficientList listOf(const Levels& levels);

class Quantiser {
  public:
    // Takes the dequantisation scales of the context's qp.
    Quantiser(const LossyContext& context, double lambda);

    const LevelCode& code() const { return code_; }

    // The code's rate is a sum over the pairs (a run costs 4 bits whatever its length) and the
    // decoder's basis is orthogonal, so in the transform domain each level can be chosen alone.
    PlaneCoding quantise(const Samples& residual) const;

  private:
    int chooseLevel(double z, double weight) const;

    LevelCode code_;
    double lambda_;
    std::array<double, 16> levelPerUnit_{};
    std::array<double, 16> errorWeight_{};
};

}  // namespace vexa::lossy
