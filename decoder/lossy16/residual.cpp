#include "decoder/lossy16/residual.h"

#include <array>

#include "decoder/lossy16/dequant_tables.h"
#include "decoder/lossy16/lossy_context.h"

namespace vexa {
namespace {

constexpr std::int32_t kReconstructionShift = 6;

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
    const std::size_t stride = context.paddedWidth;
    const std::int32_t rounding = context.roundingConstant;

    // A lone first coefficient passes the transform unchanged into all 16 residuals.
    if (position == 0) {
        const std::int32_t residual = (block[0] + rounding) >> kReconstructionShift;
        for (std::size_t y = 0; y < 4; ++y) {
            std::uint8_t* out = &destination[y * stride];
            for (std::size_t x = 0; x < 4; ++x)
                out[x] = clipSample(prediction[4 * y + x] + residual);
        }
        return true;
    }

    // Vertical pass over the columns, then the horizontal pass over the rows, which yields the
    // residual of each row and writes its samples at once.
    for (std::size_t x = 0; x < 4; ++x) {
        inverseButterfly(block[x], block[4 + x], block[8 + x], block[12 + x]);
    }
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
