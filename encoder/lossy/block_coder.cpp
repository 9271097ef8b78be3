// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/lossy/block_coder.h"

#include <algorithm>
#include <cmath>

#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/residual.h"

namespace vexa::lossy {
namespace {

constexpr std::uint32_t kModes = 8;
// A row's first block may use only these: they read nothing of the row above's last block.
constexpr std::array<std::uint32_t, 3> kAboveOnlyModes = {4, 5, 6};
constexpr std::array<std::uint32_t, 8> kAllModes = {0, 1, 2, 3, 4, 5, 6, 7};
// The cheapest modes by their first levels are refined before the choice: refining them all
// costs four times the time for a twentieth of a dB.
constexpr std::size_t kRefinedModes = 2;
// Zero levels whose unrounded value is smaller stay zero in the refinement.
constexpr float kLeastWantedLevel = 0.3f;

// The decoder's output keeps the top 5, 6 and 5 bits of each plane.
constexpr std::array<std::uint8_t, kPlanes> kShownBits = {0xF8, 0xFC, 0xF8};

}  // namespace

BlockCoder::BlockCoder(const Quantiser& quantiser, const LossyContext& context, double lambda)
    : quantiser_(quantiser),
      context_(context),
      scales_(shiftedScales(context)),
      lambda_(lambda),
      stride_(context.paddedWidth),
      scratch_(3 * stride_ + 4) {}

Samples BlockCoder::residualOf(std::size_t p, const PredictionBlock& prediction,
                               const BlockSource& source) const {
    Samples residual;
    for (std::size_t i = 0; i < 16; ++i) residual[i] = source.target[p][i] - prediction[i];
    return residual;
}

std::uint64_t BlockCoder::shownError(std::size_t p, const PredictionBlock& prediction,
                                     const PlaneCoding& coding, const BlockSource& source) {
    if (coding.pairs > 0) addPlacedResidual(prediction, placed(coding), scratch_, context_);
    std::uint64_t sum = 0;
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < 4; ++x) {
            const std::size_t i = 4 * y + x;
            if ((source.inside >> i & 1) == 0) continue;
            const int rebuilt = coding.pairs > 0 ? scratch_[y * stride_ + x] : prediction[i];
            const int error = source.pixels[p][i] - (rebuilt & kShownBits[p]);
            sum += static_cast<std::uint64_t>(error * error);
        }
    }
    return sum;
}

double BlockCoder::cost(std::size_t p, const PredictionBlock& prediction, const PlaneCoding& coding,
                        const BlockSource& source) {
    return static_cast<double>(shownError(p, prediction, coding, source)) + lambda_ * coding.bits;
}

PlacedCoefficients BlockCoder::placed(const PlaneCoding& coding) const {
    PlacedCoefficients placed;
    for (std::size_t k = 0; k < 16; ++k) {
        const std::int32_t level = coding.levels[k];
        if (level == 0) continue;
        const std::int32_t value = level * scales_[k];
        placed.block[kScanOrder[k]] = value;
        placed.entries |= kScanEntryBits[k];
    }
    return placed;
}

// Moves each level by one step at a time, toward zero, away from it, or to zero (a zero level
// may become +1 or -1), keeping each move that lowers the real cost. The rate is the list's, and
// the error is that of the pixels shown, which the transform-domain choice cannot see: the
// decoder's rounding, its clipping and the truncation to RGB565.
void BlockCoder::refine(std::size_t p, const PredictionBlock& prediction, const BlockSource& source,
                        PlaneCoding& coding) {
    const LevelCode& code = quantiser_.code();
    double best = cost(p, prediction, coding, source);
    for (std::size_t k = 0; k < 16; ++k) {
        const int original = coding.levels[k];
        const float wanted = coding.wanted[k];
        // A zero far from a level stays zero: a level costs at least 7 bits.
        if (original == 0 && std::abs(wanted) < kLeastWantedLevel) continue;
        const int sign = original != 0 ? (original < 0 ? -1 : 1) : (wanted < 0 ? -1 : 1);
        // Toward zero, to zero, and away from zero only toward the unrounded level.
        const bool awayHelps = std::abs(wanted) > static_cast<float>(std::abs(original));
        const std::array<int, 3> candidates = {
            original == 0 ? sign : original - sign, std::abs(original) > 1 ? 0 : original,
            original != 0 && awayHelps ? original + sign : original};
        int kept = original;
        for (const int candidate : candidates) {
            if (candidate == original || std::abs(candidate) > code.maxMagnitude()) continue;
            PlaneCoding trial = coding;
            trial.levels[k] = candidate;
            countBits(trial, code);
            const double trialCost = cost(p, prediction, trial, source);
            if (trialCost < best) {
                best = trialCost;
                kept = candidate;
            }
        }
        coding.levels[k] = kept;
        countBits(coding, code);
    }
}

std::uint64_t BlockCoder::write(const Planes& planes, std::size_t o,
                                const PredictionBlock& prediction, std::size_t p,
                                const PlaneCoding& coding, const BlockSource& source) {
    // Exactly the decoder's steps for this block.
    const std::span<std::uint8_t> destination = planes[p].subspan(o);
    if (coding.pairs == 0) {
        copyPredictionBlock(prediction, destination, stride_);
    } else {
        addPlacedResidual(prediction, placed(coding), destination, context_);
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if ((source.inside >> i & 1) == 0) continue;
        const int error =
            source.pixels[p][i] - (destination[i / 4 * stride_ + i % 4] & kShownBits[p]);
        sum += static_cast<std::uint64_t>(error * error);
    }
    return sum;
}

std::uint64_t BlockCoder::codeFirstRowBlock(const Planes& planes, std::size_t o, std::size_t x,
                                            const BlockSource& source, BitWriter& bits) {
    std::array<PlaneCoding, kPlanes> codings;
    std::array<PredictionBlock, kPlanes> predictions;
    for (std::size_t p = 0; p < kPlanes; ++p) {
        // An empty list writes the block's prediction, which only the left column decides.
        CoefficientList empty;
        reconstructFirstRowBlock(planes[p].subspan(o - x), x, empty, context_);
        predictions[p].fill(planes[p][o]);
        codings[p] = quantiser_.quantise(residualOf(p, predictions[p], source));
        refine(p, predictions[p], source, codings[p]);
    }
    std::uint64_t error = 0;
    for (std::size_t p = 0; p < kPlanes; ++p) {
        putList(bits, codings[p]);
        error += write(planes, o, predictions[p], p, codings[p], source);
    }
    return error;
}

std::uint64_t BlockCoder::codePredictedBlock(const Planes& planes, std::size_t o, bool firstInRow,
                                             const BlockSource& source, BitWriter& bits) {
    const std::span<const std::uint32_t> modes =
        firstInRow ? std::span<const std::uint32_t>(kAboveOnlyModes)
                   : std::span<const std::uint32_t>(kAllModes);
    std::array<Choice, kModes> choices;
    std::array<std::array<PredictionBlock, kPlanes>, kModes> predictions;
    for (std::size_t m = 0; m < modes.size(); ++m) {
        Choice& choice = choices[m];
        choice.mode = modes[m];
        choice.cost = lambda_ * kModeBits;
        for (std::size_t p = 0; p < kPlanes; ++p) {
            predictions[m][p] =
                predictBlock(planes[p], o, static_cast<PredictionMode>(modes[m]), stride_);
            choice.planes[p] = quantiser_.quantise(residualOf(p, predictions[m][p], source));
            choice.cost += cost(p, predictions[m][p], choice.planes[p], source);
        }
    }
    std::array<std::size_t, kModes> order{};
    for (std::size_t m = 0; m < modes.size(); ++m) order[m] = m;
    const std::size_t refined = std::min(kRefinedModes, modes.size());
    std::partial_sort(
        order.begin(), order.begin() + static_cast<std::ptrdiff_t>(refined),
        order.begin() + static_cast<std::ptrdiff_t>(modes.size()),
        [&](std::size_t a, std::size_t b) { return choices[a].cost < choices[b].cost; });
    std::size_t best = order[0];
    double bestCost = INFINITY;
    for (std::size_t r = 0; r < refined; ++r) {
        const std::size_t m = order[r];
        Choice& choice = choices[m];
        choice.cost = lambda_ * kModeBits;
        for (std::size_t p = 0; p < kPlanes; ++p) {
            refine(p, predictions[m][p], source, choice.planes[p]);
            choice.cost += cost(p, predictions[m][p], choice.planes[p], source);
        }
        if (choice.cost < bestCost) {
            bestCost = choice.cost;
            best = m;
        }
    }
    bits.put(choices[best].mode, kModeBits);
    std::uint64_t error = 0;
    for (std::size_t p = 0; p < kPlanes; ++p) {
        putList(bits, choices[best].planes[p]);
        error += write(planes, o, predictions[best][p], p, choices[best].planes[p], source);
    }
    return error;
}

void BlockCoder::putList(BitWriter& bits, const PlaneCoding& coding) const {
    const LevelCode& code = quantiser_.code();
    const CoefficientList list = listOf(coding.levels);
    for (std::size_t i = 0; i < static_cast<std::size_t>(coding.pairs); ++i) {
        code.putPair(bits, list.levels[i], list.runs[i]);
    }
    if (coding.pairs < kCoefficientPairs) LevelCode::putEndOfBlock(bits);
}

}  // namespace vexa::lossy
