// SPDX-License-Identifier: BSD-2-Clause
// The choices for one 4x4 block of the three planes: prediction mode and levels, by their real
// cost (squared error of the pixels the decoder will output, plus lambda times bits).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoder/lossy16/residual.h"
#include "encoder/bit_writer.h"
#include "encoder/lossy/quantiser.h"

namespace vexa::lossy {

inline constexpr std::size_t kPlanes = 3;

// The block's source: what the planes should hold (the pixels raised so that the decoder's
// truncation to RGB565 rounds), the pixels themselves, and which samples lie inside the image
// (padding samples are coded but never shown).
struct BlockSource {
    std::array<std::array<std::uint8_t, 16>, kPlanes> target{};
    std::array<std::array<std::uint8_t, 16>, kPlanes> pixels{};
    std::uint32_t inside = 0;  // bit 4 * row + column
};

using Planes = std::array<std::span<std::uint8_t>, kPlanes>;

class BlockCoder {
  public:
    // The planes' lines are context.paddedWidth long; lambda trades squared error against bits.
    // Any number of coders may share one quantiser and context: they only read them.
    BlockCoder(const Quantiser& quantiser, const LossyContext& context, double lambda);

    // Each codes the block at plane offset o, writes its bits, rebuilds it in the planes as the
    // decoder will and returns the squared error of its shown pixels.
    std::uint64_t codeFirstRowBlock(const Planes& planes, std::size_t o, std::size_t x,
                                    const BlockSource& source, BitWriter& bits);
    // A row's first block (firstInRow) predicts from the line above only, so a block row can
    // start before the row above it has ended.
    std::uint64_t codePredictedBlock(const Planes& planes, std::size_t o, bool firstInRow,
                                     const BlockSource& source, BitWriter& bits);

  private:
    struct Choice {
        std::array<PlaneCoding, kPlanes> planes;
        double cost = 0;
        std::uint32_t mode = 0;
    };

    std::uint64_t shownError(std::size_t p, const PredictionBlock& prediction,
                             const PlaneCoding& coding, const BlockSource& source);
    double cost(std::size_t p, const PredictionBlock& prediction, const PlaneCoding& coding,
                const BlockSource& source);
    void refine(std::size_t p, const PredictionBlock& prediction, const BlockSource& source,
                PlaneCoding& coding);
    Samples residualOf(std::size_t p, const PredictionBlock& prediction,
                       const BlockSource& source) const;
    std::uint64_t write(const Planes& planes, std::size_t o, const PredictionBlock& prediction,
                        std::size_t p, const PlaneCoding& coding, const BlockSource& source);
    PlacedCoefficients placed(const PlaneCoding& coding) const;
    void putList(BitWriter& bits, const PlaneCoding& coding) const;

    const Quantiser& quantiser_;
    const LossyContext& context_;
    ShiftedScales scales_;
    double lambda_;
    std::size_t stride_;
    std::vector<std::uint8_t> scratch_;  // one block written at the planes' stride
};

}  // namespace vexa::lossy
