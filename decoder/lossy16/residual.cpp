#include "decoder/lossy16/residual.h"

#include <algorithm>
#include <array>

#include "decoder/lossy16/dequant_tables.h"
#include "decoder/lossy16/lossy_context.h"

namespace vexa {
namespace {

constexpr std::int32_t kClipMargin = 84;
constexpr std::int32_t kClipLowest = -kClipMargin;
constexpr std::int32_t kClipHighest = 255 + kClipMargin;
constexpr std::int32_t kReconstructionShift = 6;

// 84 entries of 0, then 0..255, then 84 entries of 255: sum s is entry s + 84.
constexpr std::array<std::int32_t, 256 + 2 * kClipMargin> kClipTable = [] {
    std::array<std::int32_t, 256 + 2 * kClipMargin> table{};
    for (std::size_t entry = 0; entry < table.size(); ++entry) {
        table[entry] = std::clamp(static_cast<std::int32_t>(entry) - kClipMargin, 0, 255);
    }
    return table;
}();

// The butterfly of the inverse transform, in place on four values.
inline void inverseButterfly(std::int32_t& s0, std::int32_t& s1, std::int32_t& s2,
                             std::int32_t& s3) {
    const std::int32_t e0 = s0 + s2;
    const std::int32_t e1 = s0 - s2;
    const std::int32_t e2 = (s1 >> 1) - s3;
    const std::int32_t e3 = s1 + (s3 >> 1);
    s0 = e0 + e3;
    s1 = e1 + e2;
    s2 = e1 - e2;
    s3 = e0 - e3;
}

}  // namespace

std::uint8_t clipSample(std::int32_t sum) {
    // Sums beyond the table's reach are first brought to its ends, which clip the same way;
    // min and max compile to conditional moves, so the lookup stays free of branches.
    const std::int32_t index = std::min(std::max(sum, kClipLowest), kClipHighest) + kClipMargin;
    return static_cast<std::uint8_t>(kClipTable[static_cast<std::size_t>(index)]);
}

bool reconstructResidual(const PredictionBlock& prediction, const CoefficientList& coefficients,
                         std::span<std::uint8_t> destination) {
    const LossyContext& context = detail::lossyContext;
    const DequantTable& scales = *context.dequantTable;

    // Placement and dequantisation. Each level takes the position after its run of zeros.
    std::array<std::int32_t, 16> block{};
    std::int32_t position = 0;
    for (std::size_t k = 0;; ++k) {
        position += coefficients.runs[k];
        if (position < 0 || position > 15) return false;
        const auto at = static_cast<std::size_t>(position);
        // Scaling the positive scale rather than the signed product keeps the shift defined.
        block[kScanOrder[at]] = coefficients.levels[k] * (scales[at] << context.qpDiv6);
        if (k == 15 || coefficients.levels[k + 1] == 0) break;
        if (++position == 16) break;
    }

    // Vertical pass over the columns, then the horizontal pass over the rows, which yields the
    // residual of each row and writes its samples at once.
    for (std::size_t x = 0; x < 4; ++x) {
        inverseButterfly(block[x], block[4 + x], block[8 + x], block[12 + x]);
    }
    const std::size_t stride = context.paddedWidth;
    const std::int32_t rounding = context.roundingConstant;
    for (std::size_t y = 0; y < 4; ++y) {
        std::int32_t* row = &block[4 * y];
        inverseButterfly(row[0], row[1], row[2], row[3]);
        std::uint8_t* out = &destination[y * stride];
        for (std::size_t x = 0; x < 4; ++x) {
            out[x] =
                clipSample(prediction[4 * y + x] + ((row[x] + rounding) >> kReconstructionShift));
        }
    }
    return true;
}

}  // namespace vexa
