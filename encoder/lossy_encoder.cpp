// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/lossy_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "decoder/image_header.h"
#include "decoder/lossy16/block_prediction.h"
#include "decoder/lossy16/coefficient_list.h"
#include "decoder/lossy16/dequant_tables.h"
#include "decoder/lossy16/lossy_bitstream.h"
#include "decoder/lossy16/lossy_context.h"
#include "decoder/lossy16/residual.h"
#include "encoder/bit_writer.h"

namespace vexa {
namespace {

constexpr std::size_t kPlanes = 3;
constexpr int kModeBits = 3;
constexpr int kRunBits = 4;
constexpr int kModes = 8;

// The decoder packs planes to RGB565 by truncation; coding each channel this much higher makes
// the truncated value the nearest one.
constexpr std::array<int, kPlanes> kTruncationBias = {4, 2, 4};

struct SymbolCode {
    std::uint32_t bits = 0;
    int length = 0;
};

// The code word of every coefficient symbol, read off the decoder's code tree.
constexpr std::array<SymbolCode, 7> kSymbolCodes = [] {
    std::array<SymbolCode, 7> codes{};
    struct Walk {
        static constexpr void from(std::size_t node, SymbolCode prefix,
                                   std::array<SymbolCode, 7>& out) {
            for (std::uint32_t bit = 0; bit < 2; ++bit) {
                const SymbolCode code{prefix.bits << 1 | bit, prefix.length + 1};
                const auto next = coefficientCodeTree[node + bit];
                if (next < 0) {
                    out[static_cast<std::size_t>(
                        coefficientSymbolMap[static_cast<std::size_t>(-next)])] = code;
                } else {
                    from(static_cast<std::size_t>(next), code, out);
                }
            }
        }
    };
    Walk::from(0, {}, codes);
    return codes;
}();

// Symbols 0, 1, 3 and 4 are the levels -2, -1, +1, +2; larger magnitudes take an escape.
constexpr int kShortLevelMagnitude = 2;
constexpr int kSymbolLevelOffset = 2;

class LevelCode {
  public:
    explicit LevelCode(int qp)
        : escapeWidth_(escapeWidthTable[static_cast<std::size_t>(qp)]),
          // An escape of width w carries magnitudes up to 2^w - 1; at width 0 only the short
          // levels exist.
          maxMagnitude_(std::max(kShortLevelMagnitude, (1 << escapeWidth_) - 1)) {}

    int maxMagnitude() const { return maxMagnitude_; }

    // Bits of a pair: the level code and its run.
    int pairBits(int level) const {
        if (std::abs(level) <= kShortLevelMagnitude) {
            return symbolCode(level + kSymbolLevelOffset).length + kRunBits;
        }
        return symbolCode(kSymbolEscapePositive).length + escapeWidth_ + kRunBits;
    }

    void putPair(BitWriter& bits, int level, int run) const {
        if (std::abs(level) <= kShortLevelMagnitude) {
            put(bits, symbolCode(level + kSymbolLevelOffset));
        } else {
            put(bits, symbolCode(level > 0 ? kSymbolEscapePositive : kSymbolEscapeNegative));
            bits.put(static_cast<std::uint32_t>(std::abs(level)), escapeWidth_);
        }
        bits.put(static_cast<std::uint32_t>(run), kRunBits);
    }

    static void putEndOfBlock(BitWriter& bits) { put(bits, symbolCode(kSymbolEndOfBlock)); }
    static int endOfBlockBits() { return symbolCode(kSymbolEndOfBlock).length; }

  private:
    static const SymbolCode& symbolCode(std::int32_t symbol) {
        return kSymbolCodes[static_cast<std::size_t>(symbol)];
    }
    static void put(BitWriter& bits, const SymbolCode& code) { bits.put(code.bits, code.length); }

    int escapeWidth_;
    int maxMagnitude_;
};

using Samples = std::array<std::int32_t, 16>;  // entry 4 * row + column

// The forward core transform C X C^T, C = [1 1 1 1; 2 1 -1 -2; 1 -1 -1 1; 1 -2 2 -1]. With the
// scales below it inverts the decoder's transform, which takes C^T's scaled rows as its basis.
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

struct PlaneCoding {
    CoefficientList list;
    int pairs = 0;
    double bits = 0;
};

// Chooses the level of every coefficient by rate and distortion. The decoder's transform has
// orthogonal basis vectors, so the squared error of the samples is a weighted sum of the squared
// coefficient errors, and the rate is a sum per pair: each level can be chosen on its own.
class Quantiser {
  public:
    Quantiser(const LossyContext& context, double lambda) : code_(context.qp), lambda_(lambda) {
        // Row i of the decoder's basis has squared length 4, 2.5, 4, 2.5; a forward coefficient
        // W maps onto it scaled by 1/4, 1/5, 1/4, 1/5 in each direction.
        constexpr std::array<double, 4> kBasisNorm = {4.0, 2.5, 4.0, 2.5};
        constexpr std::array<double, 4> kForwardScale = {0.25, 0.2, 0.25, 0.2};
        for (std::size_t k = 0; k < 16; ++k) {
            const std::size_t e = kScanOrder[k];
            const std::size_t i = e / 4, j = e % 4;
            // One level adds scale << qpDiv6 to the coefficient, and the reconstruction divides
            // by 64.
            const double step =
                static_cast<double>((*context.dequantTable)[k] << context.qpDiv6) / 64.0;
            levelPerUnit_[k] = kForwardScale[i] * kForwardScale[j] / step;
            errorWeight_[k] = kBasisNorm[i] * kBasisNorm[j] * step * step;
        }
    }

    const LevelCode& code() const { return code_; }

    PlaneCoding quantise(const Samples& residual) const {
        const Samples coefficients = forwardTransform(residual);
        PlaneCoding coding;
        int run = 0;
        for (std::size_t k = 0; k < 16; ++k) {
            const double z = coefficients[kScanOrder[k]] * levelPerUnit_[k];
            const int level = chooseLevel(z, errorWeight_[k]);
            if (level == 0) {
                ++run;
                continue;
            }
            const auto pair = static_cast<std::size_t>(coding.pairs++);
            coding.list.levels[pair] = level;
            coding.list.runs[pair] = run;
            coding.bits += code_.pairBits(level);
            run = 0;
        }
        if (coding.pairs < kCoefficientPairs) {
            coding.list.levels[static_cast<std::size_t>(coding.pairs)] = 0;
            coding.bits += LevelCode::endOfBlockBits();
        }
        return coding;
    }

  private:
    // 0, or the magnitude just below or just above |z|, whichever costs least; the cap keeps
    // levels within what an escape can carry.
    int chooseLevel(double z, double weight) const {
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

    LevelCode code_;
    double lambda_;
    std::array<double, 16> levelPerUnit_{};
    std::array<double, 16> errorWeight_{};
};

void putList(BitWriter& bits, const LevelCode& code, const PlaneCoding& coding) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(coding.pairs); ++i) {
        code.putPair(bits, coding.list.levels[i], coding.list.runs[i]);
    }
    if (coding.pairs < kCoefficientPairs) LevelCode::putEndOfBlock(bits);
}

// Squared error traded against bits. The step size doubles every 6 qp, so lambda, which goes as
// its square, doubles every 3; the factor was chosen where the photographs' bits-against-PSNR
// curves were best.
double lambdaFor(int qp) {
    return 0.425 * std::exp2((qp - 12) / 3.0);
}

class LossyCoder {
  public:
    // context comes from makeLossyContext for the image's sizes and qp, as the decoder's does.
    LossyCoder(const RgbImage& image, const LossyContext& context)
        : context_(context),
          width_(context.width),
          height_(context.height),
          stride_(context.paddedWidth),
          paddedHeight_(context.paddedHeight),
          planeSize_(context.planeSize),
          // The decoder clears its planes before decoding; samples that a prediction reads
          // before they are written must read the same here.
          planes_(kPlanes * planeSize_, 0),
          source_(kPlanes * planeSize_),
          scratch_(3 * stride_ + 4),
          lambda_(lambdaFor(context.qp)),
          quantiser_(context_, lambda_) {
        attachPlanes(context_, planes_);
        // Padding repeats the last column and row, which codes cheaply.
        for (std::size_t p = 0; p < kPlanes; ++p) {
            for (std::size_t y = 0; y < paddedHeight_; ++y) {
                const std::size_t sy = std::min(y, height_ - 1);
                for (std::size_t x = 0; x < stride_; ++x) {
                    const std::size_t sx = std::min(x, width_ - 1);
                    const int value = image.rgb[3 * (sy * width_ + sx) + p] + kTruncationBias[p];
                    source_[p * planeSize_ + y * stride_ + x] =
                        static_cast<std::uint8_t>(std::min(value, 255));
                }
            }
        }
    }

    LossyCoder(const LossyCoder&) = delete;
    LossyCoder& operator=(const LossyCoder&) = delete;

    // The decoder's block loop, choosing what it will read.
    std::vector<std::uint8_t> code() {
        BitWriter bits;
        for (std::size_t rowStart = 0; rowStart < planeSize_; rowStart += 4 * stride_) {
            for (std::size_t o = rowStart; o < rowStart + stride_; o += 4) {
                if (rowStart == 0) {
                    codeFirstRowBlock(bits, o);
                } else {
                    codePredictedBlock(bits, o);
                }
            }
        }
        return bits.finish();
    }

    std::vector<std::uint8_t> reconstruction() const {
        std::vector<std::uint8_t> rgb(3 * width_ * height_);
        for (std::size_t y = 0; y < height_; ++y) {
            for (std::size_t x = 0; x < width_; ++x) {
                for (std::size_t p = 0; p < kPlanes; ++p) {
                    rgb[3 * (y * width_ + x) + p] = planes_[p * planeSize_ + y * stride_ + x];
                }
            }
        }
        return rgb;
    }

  private:
    std::span<std::uint8_t> plane(std::size_t p) {
        return std::span(planes_).subspan(p * planeSize_, planeSize_);
    }

    std::uint8_t sourceAt(std::size_t p, std::size_t o, std::size_t y, std::size_t x) const {
        return source_[p * planeSize_ + o + y * stride_ + x];
    }

    Samples residualOf(std::size_t p, std::size_t o, const PredictionBlock& prediction) const {
        Samples residual;
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < 4; ++x) {
                residual[4 * y + x] = sourceAt(p, o, y, x) - prediction[4 * y + x];
            }
        }
        return residual;
    }

    void codeFirstRowBlock(BitWriter& bits, std::size_t o) {
        std::array<PlaneCoding, kPlanes> codings;
        for (std::size_t p = 0; p < kPlanes; ++p) {
            // An empty list writes the block's prediction, which only the left column decides.
            CoefficientList empty;
            reconstructFirstRowBlock(plane(p), o, empty, context_);
            PredictionBlock prediction;
            prediction.fill(plane(p)[o]);
            codings[p] = quantiser_.quantise(residualOf(p, o, prediction));
            if (codings[p].pairs > 0) {
                reconstructFirstRowBlock(plane(p), o, codings[p].list, context_);
            }
        }
        for (const PlaneCoding& coding : codings) putList(bits, quantiser_.code(), coding);
    }

    void codePredictedBlock(BitWriter& bits, std::size_t o) {
        std::array<PlaneCoding, kPlanes> best;
        std::uint32_t bestMode = 0;
        double bestCost = INFINITY;
        for (std::uint32_t mode = 0; mode < kModes; ++mode) {
            std::array<PlaneCoding, kPlanes> codings;
            double cost = lambda_ * kModeBits;
            for (std::size_t p = 0; p < kPlanes && cost < bestCost; ++p) {
                const PredictionBlock prediction =
                    predictBlock(plane(p), o, static_cast<PredictionMode>(mode), stride_);
                codings[p] = quantiser_.quantise(residualOf(p, o, prediction));
                cost += squaredError(p, o, prediction, codings[p]) + lambda_ * codings[p].bits;
            }
            if (cost < bestCost) {
                bestCost = cost;
                bestMode = mode;
                best = codings;
            }
        }
        bits.put(bestMode, kModeBits);
        for (std::size_t p = 0; p < kPlanes; ++p) {
            putList(bits, quantiser_.code(), best[p]);
            // Exactly the decoder's steps for this block.
            const PredictionBlock prediction =
                predictBlock(plane(p), o, static_cast<PredictionMode>(bestMode), stride_);
            if (best[p].pairs == 0) {
                copyPredictionBlock(prediction, plane(p).subspan(o), stride_);
            } else {
                reconstructResidual(prediction, best[p].list, plane(p).subspan(o), context_);
            }
        }
    }

    // The block as the decoder would rebuild it, against the source.
    double squaredError(std::size_t p, std::size_t o, const PredictionBlock& prediction,
                        const PlaneCoding& coding) {
        if (coding.pairs > 0) reconstructResidual(prediction, coding.list, scratch_, context_);
        double sum = 0;
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < 4; ++x) {
                const int rebuilt =
                    coding.pairs > 0 ? scratch_[y * stride_ + x] : prediction[4 * y + x];
                const int error = sourceAt(p, o, y, x) - rebuilt;
                sum += error * error;
            }
        }
        return sum;
    }

    LossyContext context_;  // the planes are this coder's own
    std::size_t width_;
    std::size_t height_;
    std::size_t stride_;
    std::size_t paddedHeight_;
    std::size_t planeSize_;
    std::vector<std::uint8_t> planes_;
    std::vector<std::uint8_t> source_;
    std::vector<std::uint8_t> scratch_;  // room for one block written at the planes' stride
    double lambda_;
    Quantiser quantiser_;
};

}  // namespace

LossyEncoding encodeLossy(const RgbImage& image, int qp) {
    // Sides of at most 32767 always give planes within size_t.
    const std::optional<LossyContext> context = makeLossyContext(
        static_cast<std::size_t>(image.width), static_cast<std::size_t>(image.height), qp);
    LossyCoder coder(image, *context);
    const std::vector<std::uint8_t> stream = coder.code();

    ImageHeader header;
    header.width = static_cast<std::int16_t>(image.width);
    header.height = static_cast<std::int16_t>(image.height);
    header.type = kType16Bit;
    header.lossyFlag = 1;
    header.tableSelectOrQp = static_cast<std::uint8_t>(qp);
    header.version = kVersion16;

    LossyEncoding encoding;
    encoding.file.resize(kHeaderSize16);
    writeImageHeader(header, encoding.file);
    encoding.file.insert(encoding.file.end(), stream.begin(), stream.end());
    encoding.reconstruction = coder.reconstruction();
    return encoding;
}

}  // namespace vexa
