// SPDX-License-Identifier: BSD-2-Clause
// Coefficient scan and dequantisation scales of the lossy decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexa {

// Coding position -> CoefficientBlock entry (4 * row + column). Rows and columns are exchanged
// with respect to the usual zig-zag, so position 1 is row 1, column 0.
inline constexpr std::array<std::size_t, 16> kScanOrder = {0, 4, 1, 2,  5,  8,  12, 9,
                                                           6, 3, 7, 10, 13, 14, 11, 15};

// Scales per coding position (not per block entry), one table per qp mod 6.
using DequantTable = std::array<std::int32_t, 16>;

inline constexpr std::array<DequantTable, 6> kDequantTables = {{
    {10, 13, 13, 10, 16, 10, 13, 13, 13, 13, 16, 10, 16, 13, 13, 16},
    {11, 14, 14, 11, 18, 11, 14, 14, 14, 14, 18, 11, 18, 14, 14, 18},
    {13, 16, 16, 13, 20, 13, 16, 16, 16, 16, 20, 13, 20, 16, 16, 20},
    {14, 18, 18, 14, 23, 14, 18, 18, 18, 18, 23, 14, 23, 18, 18, 23},
    {16, 20, 20, 16, 25, 16, 20, 20, 20, 20, 25, 16, 25, 20, 20, 25},
    {18, 23, 23, 18, 29, 18, 23, 23, 23, 23, 29, 18, 29, 23, 23, 29},
}};

}  // namespace vexa
