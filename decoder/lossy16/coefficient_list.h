// SPDX-License-Identifier: BSD-2-Clause
// One plane's residual for one block, as the bitstream codes it.
#pragma once

#include <array>
#include <cstdint>

namespace vexa {

inline constexpr int kCoefficientPairs = 16;

// Pair i is (levels[i], runs[i]): runs[i] zero coefficients precede levels[i] in scan order.
// A level of 0 ends the list; a list of 16 pairs has no end marker. Entries after the end are
// left over from earlier blocks and carry no meaning.
struct CoefficientList {
    std::array<std::int32_t, kCoefficientPairs> levels{};
    std::array<std::int32_t, kCoefficientPairs> runs{};
};

}  // namespace vexa
