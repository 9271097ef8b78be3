// SPDX-License-Identifier: BSD-2-Clause
// First choice of one plane's levels for a block: forward transform and a rate-distortion choice
// of each level in the transform domain.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/lossy16/coefficient_list.h"
#include "encoder/lossy/level_code.h"

namespace vexa::lossy {

using Samples = std::array<std::int32_t, 16>;  // entry 4 * row + column
using Levels = std::array<std::int32_t, 16>;   // by coding position

// A plane's levels, the list the decoder reads for them and what they cost.
struct PlaneCoding {
    Levels levels{};
    CoefficientList list;
    int pairs = 0;
    int bits = 0;
};

// The list and bits of levels given by coding position.
PlaneCoding codingOf(const Levels& levels, const LevelCode& code);

class Quantiser {
  public:
    // Reads the dequantisation scales of the qp from the lossy context, which must be set up.
    Quantiser(int qp, double lambda);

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
