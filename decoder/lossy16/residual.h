// Dequantisation, inverse transform and clipping of one plane's 4x4 block.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/coefficient_list.h"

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
// at destination, row y at y * paddedWidth. False, with nothing written, when a run carries the
// scan position past 15 at a pair that would be placed.
bool reconstructResidual(const PredictionBlock& prediction, const CoefficientList& coefficients,
                         std::span<std::uint8_t> destination);

}  // namespace vexa
