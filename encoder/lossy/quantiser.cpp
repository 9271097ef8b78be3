// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/lossy/quantiser.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "decoder/lossy16/dequant_tables.h"
#include "decoder/lossy16/lossy_context.h"

namespace vexa::lossy {
namespace {

// The forward core transform C X C^T, C = [1 1 1 1; 2 1 -1 -2; 1 -1 -1 1; 1 -2 2 -1]. With the
// scales of the quantiser it inverts the decoder's transform, which takes C^T's scaled rows as
// its basis.
Samples forwardTransform(const Samples& x) {
    Samples rows;
    for (std::size_t y = 0; y < 4; ++y) {
        const std::int32_t* in = &x[4 * y];
        const std::int32_t s0 = in[0] + in[3], s1 = in[1] + in[2];
        const std::int32_t d0 = in[0] - in[3], d1 = in[1] - in[2];
        rows[4 * y] = s0 + s1;
        rows[4 * y + 1] = 2 * d0 + d1;
        rows[4 * y + 2] = s0 - s1;
        rows[4 * y + 3] = d0 - 2 * d1;
    }
    Samples out;
    for (std::size_t c = 0; c < 4; ++c) {
        const std::int32_t s0 = rows[c] + rows[12 + c], s1 = rows[4 + c] + rows[8 + c];
        const std::int32_t d0 = rows[c] - rows[12 + c], d1 = rows[4 + c] - rows[8 + c];
        out[c] = s0 + s1;
        out[4 + c] = 2 * d0 + d1;
        out[8 + c] = s0 - s1;
        out[12 + c] = d0 - 2 * d1;
    }
    return out;
}

}  // namespace

void countBits(PlaneCoding& coding, const LevelCode& code) {
    coding.pairs = 0;
    coding.bits = 0;
    for (const std::int32_t level : coding.levels) {
        if (level == 0) continue;
        ++coding.pairs;
        coding.bits += code.pairBits(level);
    }
    if (coding.pairs < kCoefficientPairs) coding.bits += LevelCode::endOfBlockBits();
}

CoefficientList listOf(const Levels& levels) {
    CoefficientList list;
    std::size_t pairs = 0;
    int run = 0;
    for (const std::int32_t level : levels) {
        if (level == 0) {
            ++run;
            continue;
        }
        list.levels[pairs] = level;
        list.runs[pairs++] = run;
        run = 0;
    }
    if (pairs < list.levels.size()) list.levels[pairs] = 0;
    return list;
}

Quantiser::Quantiser(const LossyContext& context, double lambda)
    : code_(context.qp), lambda_(lambda) {
    // Row i of the decoder's basis has squared length 4, 2.5, 4, 2.5; a forward coefficient W
    // maps onto it scaled by 1/4, 1/5, 1/4, 1/5 in each direction.
    constexpr std::array<double, 4> kBasisNorm = {4.0, 2.5, 4.0, 2.5};
    constexpr std::array<double, 4> kForwardScale = {0.25, 0.2, 0.25, 0.2};
    for (std::size_t k = 0; k < 16; ++k) {
        const std::size_t e = kScanOrder[k];
        const std::size_t i = e / 4, j = e % 4;
        // One level adds scale << qpDiv6 to the coefficient, and the reconstruction divides by
        // 64.
        const double step =
            static_cast<double>((*context.dequantTable)[k] << context.qpDiv6) / 64.0;
        levelPerUnit_[k] = kForwardScale[i] * kForwardScale[j] / step;
        errorWeight_[k] = kBasisNorm[i] * kBasisNorm[j] * step * step;
    }
}

PlaneCoding Quantiser::quantise(const Samples& residual) const {
    const Samples coefficients = forwardTransform(residual);
    PlaneCoding coding;
    for (std::size_t k = 0; k < 16; ++k) {
        const double wanted = coefficients[kScanOrder[k]] * levelPerUnit_[k];
        coding.wanted[k] = static_cast<float>(wanted);
        coding.levels[k] = chooseLevel(wanted, errorWeight_[k]);
    }
    countBits(coding, code_);
    return coding;
}

// 0, or the magnitude just below or just above |z|, whichever costs least; the cap keeps levels
// within what an escape can carry.
int Quantiser::chooseLevel(double z, double weight) const {
    const double magnitude = std::abs(z);
    const int sign = z < 0 ? -1 : 1;
    const int cap = code_.maxMagnitude();
    const int below = static_cast<int>(std::min<double>(std::floor(magnitude), cap));
    int best = 0;
    double bestCost = weight * magnitude * magnitude;
    for (const int candidate : {below, std::min(below + 1, cap)}) {
        if (candidate == 0) continue;
        const double error = candidate - magnitude;
        const double cost = weight * error * error + lambda_ * code_.pairBits(sign * candidate);
        if (cost < bestCost) {
            bestCost = cost;
            best = candidate;
        }
    }
    return sign * best;
}

}  // namespace vexa::lossy
