// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/block_prediction.h"

#include <cstring>
#include <type_traits>

#include "decoder/lossy16/residual.h"

namespace vexa {
namespace {

// Predicts 4x4 blocks from samples already rebuilt in the same plane, so the blocks above and to
// the left must be finished first. Blocks of the first row have no line above them: they take one
// flat value and are written to the plane here, with their residual. Lower blocks only get a
// prediction, returned apart from the plane for the caller to add to. Their mode is turned into a
// template argument once per call, so the branches on it inside the predictor are settled at
// compile time.
constexpr std::uint8_t kFirstBlockPrediction = 128;

// Rounds halves up: avg2(1, 2) is 4 >> 1 = 2. Two samples of 255 give 511 >> 1 = 255, so the cast
// loses nothing.
constexpr std::uint8_t avg2(std::int32_t u, std::int32_t v) {
    return static_cast<std::uint8_t>((u + v + 1) >> 1);
}

// The weights add up to 4, so the result stays a byte: avg3(10, 20, 40) is 92 >> 2 = 23.
constexpr std::uint8_t avg3(std::int32_t u, std::int32_t v, std::int32_t w) {
    return static_cast<std::uint8_t>((u + 2 * v + w + 2) >> 2);
}

// The weighted end value of the diagonal modes: (u + 3w + 2) >> 2.
constexpr std::uint8_t avg3End(std::int32_t u, std::int32_t w) {
    // Equals avg3(u, w, w), the last sample standing in for the neighbour beyond it: avg3End(10,
    // 20) is 72 >> 2 = 18.
    return static_cast<std::uint8_t>((u + 3 * w + 2) >> 2);
}

// Row y of the block is values[first[y] .. first[y] + 3]: the directional modes shift one run of
// distinct values along the rows, so each value is computed once.
template <std::size_t N>
PredictionBlock rowsFrom(const std::array<std::uint8_t, N>& values,
                         const std::array<std::size_t, 4>& first) {
    PredictionBlock block;
    // Each start needs four values after it, so first[y] may be at most N - 4: 3 for seven values,
    // 6 for ten.
    for (std::size_t y = 0; y < 4; ++y) std::memcpy(&block[4 * y], &values[first[y]], 4);
    return block;
}

PredictionBlock filled(std::uint8_t value) {
    PredictionBlock block;
    block.fill(value);
    return block;
}

void writeRepeated(std::uint8_t value, std::span<std::uint8_t> destination, std::size_t stride) {
    // The product repeats the byte four times, 0x80 giving 0x80808080, so the machine's byte order
    // does not matter.
    const std::uint32_t row = value * 0x01010101u;
    for (std::size_t y = 0; y < 4; ++y) std::memcpy(&destination[y * stride], &row, 4);
}

// The mean of the left column, or 128 for the first block.
std::uint8_t firstRowPrediction(std::span<const std::uint8_t> plane, std::size_t x,
                                std::size_t stride) {
    if (x == 0) return kFirstBlockPrediction;
    // Starting at 2 rounds the division by 4 to nearest: 10, 10, 11, 11 gives 44 >> 2 = 11, where
    // plain truncation would give 10.
    std::int32_t sum = 2;
    for (std::size_t y = 0; y < 4; ++y) sum += plane[x - 1 + y * stride];
    return static_cast<std::uint8_t>(sum >> 2);
}

}  // namespace

bool reconstructFirstRowBlock(std::span<std::uint8_t> plane, std::size_t x,
                              const CoefficientList& coefficients, const LossyContext& context) {
    const std::size_t stride = context.paddedWidth;
    const auto value = firstRowPrediction(plane, x, stride);
    // A first level of 0 ends the list before any coefficient, so the flat value is already the
    // result and this path cannot fail.
    if (coefficients.levels[0] == 0) {
        writeRepeated(value, plane.subspan(x), stride);
        return true;
    }
    return reconstructResidual(filled(value), coefficients, plane.subspan(x), context);
}

void reconstructFirstRowBlock(std::span<std::uint8_t> plane, std::size_t x,
                              const PlacedCoefficients& placed, const LossyContext& context) {
    const std::size_t stride = context.paddedWidth;
    const auto value = firstRowPrediction(plane, x, stride);
    // With no entry set, placed.block may still hold an earlier list's values, so it must not be
    // added.
    if (placed.entries == 0) {
        writeRepeated(value, plane.subspan(x), stride);
    } else {
        addPlacedResidual(filled(value), placed, plane.subspan(x), context);
    }
}

namespace {

template <PredictionMode kMode>
PredictionBlock predictWith(std::span<const std::uint8_t> plane, std::size_t o,
                            std::size_t stride) {
    // Needs o > stride: in the first row the unsigned subtraction would wrap.
    const std::size_t above = o - stride;
    // Indices 4 to 7 are the above-right samples, which only VerticalLeft and DiagonalDownLeft
    // read.
    auto a = [&](std::size_t i) -> std::int32_t { return plane[above + i]; };
    auto l = [&](std::size_t y) -> std::int32_t { return plane[o - 1 + y * stride]; };
    auto ul = [&]() -> std::int32_t { return plane[above - 1]; };

    if constexpr (kMode == PredictionMode::Dc) {
        // The 4 is half the divisor 8, for rounding to nearest.
        std::int32_t sum = 4;
        for (std::size_t i = 0; i < 4; ++i) sum += a(i) + l(i);
        return filled(static_cast<std::uint8_t>(sum >> 3));
    } else if constexpr (kMode == PredictionMode::Horizontal) {
        PredictionBlock block;
        for (std::size_t y = 0; y < 4; ++y) {
            const auto value = static_cast<std::uint8_t>(l(y));
            for (std::size_t x = 0; x < 4; ++x) block[4 * y + x] = value;
        }
        return block;
    } else if constexpr (kMode == PredictionMode::Vertical) {
        PredictionBlock block;
        for (std::size_t y = 0; y < 4; ++y) std::memcpy(&block[4 * y], &plane[above], 4);
        return block;
    } else if constexpr (kMode == PredictionMode::DiagonalDownRight) {
        // Entry (y, x) lies on diagonal 3 + x - y, from the bottom-left to the top-right.
        const std::int32_t l0 = l(0), l1 = l(1), l2 = l(2), l3 = l(3), c = ul();
        const std::int32_t a0 = a(0), a1 = a(1), a2 = a(2), a3 = a(3);
        // The border from l3 up through c to a3 has nine samples, so a three-tap window fits seven
        // times. The top-left entry takes index 3, avg3(l0, c, a0).
        const std::array<std::uint8_t, 7> diagonals = {
            avg3(l1, l2, l3), avg3(l0, l1, l2), avg3(c, l0, l1), avg3(l0, c, a0),
            avg3(c, a0, a1),  avg3(a0, a1, a2), avg3(a1, a2, a3)};
        return rowsFrom(diagonals, {3, 2, 1, 0});
    } else if constexpr (kMode == PredictionMode::HorizontalDown) {
        // Entry (y, x) is value 6 - 2y + x.
        const std::int32_t l0 = l(0), l1 = l(1), l2 = l(2), l3 = l(3), c = ul();
        const std::int32_t a0 = a(0), a1 = a(1), a2 = a(2);
        // Two-tap and three-tap means alternate up the left column as far as index 6; the last
        // three are three-tap means around the corner and along the top. Entry (1, 2) is index 6
        // again, equal to entry (0, 0).
        const std::array<std::uint8_t, 10> values = {
            avg2(l2, l3),    avg3(l1, l2, l3), avg2(l1, l2),    avg3(l0, l1, l2), avg2(l0, l1),
            avg3(c, l0, l1), avg2(c, l0),      avg3(l0, c, a0), avg3(c, a0, a1),  avg3(a0, a1, a2)};
        return rowsFrom(values, {6, 4, 2, 0});
    } else if constexpr (kMode == PredictionMode::VerticalLeft) {
        // Even rows are pairwise means, odd rows three-tap means, each pair of rows one
        // sample further right than the pair above.
        std::array<std::uint8_t, 5> means2;
        std::array<std::uint8_t, 5> means3;
        // Five of each are enough: the upper rows use indices 0 to 3, the lower ones 1 to 4. The
        // furthest sample read is a(6).
        for (std::size_t i = 0; i < 5; ++i) {
            means2[i] = avg2(a(i), a(i + 1));
            means3[i] = avg3(a(i), a(i + 1), a(i + 2));
        }
        PredictionBlock block;
        std::memcpy(&block[0], &means2[0], 4);
        std::memcpy(&block[4], &means3[0], 4);
        std::memcpy(&block[8], &means2[1], 4);
        std::memcpy(&block[12], &means3[1], 4);
        return block;
    } else if constexpr (kMode == PredictionMode::DiagonalDownLeft) {
        // Entry (y, x) lies on diagonal x + y.
        std::array<std::uint8_t, 7> diagonals;
        for (std::size_t i = 0; i < 6; ++i) diagonals[i] = avg3(a(i), a(i + 1), a(i + 2));
        // A full window here would need a(8), past the eight samples above; only entry (3, 3) uses
        // this value.
        diagonals[6] = avg3End(a(6), a(7));
        return rowsFrom(diagonals, {0, 1, 2, 3});
    } else if constexpr (kMode == PredictionMode::HorizontalUp) {
        // Entry (y, x) is value x + 2y; from value 6 on, all are L3.
        const std::int32_t l0 = l(0), l1 = l(1), l2 = l(2), l3 = l(3);
        const auto last = static_cast<std::uint8_t>(l3);
        // There is no sample below l3, so it is repeated: the bottom row, starting at index 6, is
        // l3 throughout.
        const std::array<std::uint8_t, 10> values = {avg2(l0, l1), avg3(l0, l1, l2),
                                                     avg2(l1, l2), avg3(l1, l2, l3),
                                                     avg2(l2, l3), avg3End(l2, l3),
                                                     last,         last,
                                                     last,         last};
        return rowsFrom(values, {0, 2, 4, 6});
    }
}

// Calls f with the mode as a compile-time constant.
template <typename F>
decltype(auto) withMode(PredictionMode mode, F&& f) {
    using M = PredictionMode;
    // The mode travels in the argument's type, so f can use m.value as a template argument. Every
    // instantiation of f must return the same type.
    switch (mode) {
        case M::DiagonalDownRight:
            return f(std::integral_constant<M, M::DiagonalDownRight>{});
        case M::HorizontalDown:
            return f(std::integral_constant<M, M::HorizontalDown>{});
        case M::Dc:
            return f(std::integral_constant<M, M::Dc>{});
        case M::Horizontal:
            return f(std::integral_constant<M, M::Horizontal>{});
        case M::Vertical:
            return f(std::integral_constant<M, M::Vertical>{});
        case M::VerticalLeft:
            return f(std::integral_constant<M, M::VerticalLeft>{});
        case M::DiagonalDownLeft:
            return f(std::integral_constant<M, M::DiagonalDownLeft>{});
        case M::HorizontalUp:
            break;
    }
    // Every 3-bit value is a mode; the last one takes the values that name no other.
    return f(std::integral_constant<M, M::HorizontalUp>{});
}

}  // namespace

PredictionBlock predictBlock(std::span<const std::uint8_t> plane, std::size_t o,
                             PredictionMode mode, std::size_t stride) {
    return withMode(mode, [&](auto m) { return predictWith<m.value>(plane, o, stride); });
}

// The mode is dispatched once for all three planes, which share o and stride and are only read.
// Each prediction is overwritten whole.
void predictPlanes(const std::array<std::span<std::uint8_t>, 3>& planes, std::size_t o,
                   PredictionMode mode, std::size_t stride,
                   std::array<PredictionBlock, 3>& predictions) {
    withMode(mode, [&](auto m) {
        for (std::size_t p = 0; p < 3; ++p) {
            predictions[p] = predictWith<m.value>(planes[p], o, stride);
        }
    });
}

// Hands over predictPlanes as the plain kernel, so its signature must keep matching
// PredictionKernel.
PredictionKernel chosenPredictionKernel() {
    return simdPredictionKernelsThisProcessorRuns().chosen(&predictPlanes);
}

}  // namespace vexa
