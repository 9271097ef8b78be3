// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/encoder.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "decoder/lossy16/lossy_context.h"
#include "decoder/memory.h"
#include "encoder/lossless_encoder.h"
#include "encoder/lossy_encoder.h"
#include "encoder/target_search.h"

namespace vexa {
namespace {

// Turns an RGB image and its options into a finished file by checking them once, then dispatching
// on the mode. The lossless paths quantise the pixels and measure the PSNR from the widened
// values, while the lossy path encodes at a given qp or searches for one that meets a target.
// Automatic mode runs both lossless16 and lossy and compares their results. Failure travels as an
// empty file in the result, so later steps test for that before they use a candidate. Two further
// functions judge the options alone, without an image.
bool isEncodable(const RgbImage& image, const EncodeOptions& options) {
    // The sides are checked before the casts to size_t below, where a negative int would become a
    // huge count.
    if (image.width < 1 || image.width > kMaxImageSide) return false;
    if (image.height < 1 || image.height > kMaxImageSide) return false;
    const auto pixels = checkedProduct(static_cast<std::size_t>(image.width),
                                       static_cast<std::size_t>(image.height));
    const auto bytes = pixels ? checkedProduct(*pixels, 3) : std::nullopt;
    // The size must match exactly, because widenedError indexes rgb by pixel number with no bounds
    // check of its own.
    if (!bytes || image.rgb.size() != *bytes) return false;
    // Zero means no target, so only negative values and two simultaneous targets are refused here.
    if (options.targetPsnr < 0 || (options.targetPsnr > 0 && options.targetBytes > 0)) return false;
    return options.qp >= 0 && options.qp <= kMaxQp;
}

std::size_t pixelsOf(const RgbImage& image) {
    return static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

// Squared error of the pixels that the decoder's widening gives back for quantised values.
template <typename Pixel, typename Widen>
std::uint64_t widenedError(const RgbImage& image, const std::vector<Pixel>& pixels, Widen widen) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::array<int, 3> shown = widen(pixels[i]);
        for (std::size_t c = 0; c < 3; ++c) {
            const int error = image.rgb[3 * i + c] - shown[c];
            // A channel differs by at most 255, so the square is at most 65025 and fits an int;
            // the sum over the image needs the 64 bits.
            sum += static_cast<std::uint64_t>(error * error);
        }
    }
    return sum;
}

EncodeResult encodeLossless16Choosing(const RgbImage& image, TableChoice table) {
    const std::vector<std::uint16_t> pixels = quantiseToRGB565(image);
    EncodeResult result;
    result.mode = EncodeMode::kLossless16;
    // The table changes how the pixels are coded but not the pixels passed in, so one PSNR serves
    // whichever table is used.
    result.psnr =
        psnrOf(widenedError(
                   image, pixels,
                   [](std::uint16_t v) {
                       // Widening shifts zeros into the low bits: 0xFFFF becomes 248, 252, 248, so
                       // a white source pixel still counts an error of 7, 3 and 7.
                       return std::array<int, 3>{(v >> 11) << 3, (v >> 5 & 63) << 2, (v & 31) << 3};
                   }),
               pixelsOf(image));
    if (table != TableChoice::kAutomatic) {
        result.file = encodeLossless16(pixels, image.width, image.height, table == TableChoice::kB);
        return result;
    }
    std::vector<std::uint8_t> withA = encodeLossless16(pixels, image.width, image.height, false);
    std::vector<std::uint8_t> withB = encodeLossless16(pixels, image.width, image.height, true);
    // The comparison is strict, so files of equal size keep table A.
    result.file = withB.size() < withA.size() ? std::move(withB) : std::move(withA);
    return result;
}

EncodeResult encodeLossless18Reporting(const RgbImage& image) {
    const std::vector<std::uint32_t> pixels = quantiseToRGB666(image);
    EncodeResult result;
    result.mode = EncodeMode::kLossless18;
    result.psnr =
        psnrOf(widenedError(image, pixels,
                            [](std::uint32_t v) {
                                // Six bits per channel, red highest; the largest value, 63, widens
                                // to 252.
                                return std::array<int, 3>{static_cast<int>(v >> 12 & 63) << 2,
                                                          static_cast<int>(v >> 6 & 63) << 2,
                                                          static_cast<int>(v & 63) << 2};
                            }),
               pixelsOf(image));
    result.file = encodeLossless18(pixels, image.width, image.height);
    return result;
}

std::string describe(const EncodeResult& result) {
    char text[96];
    // An infinite PSNR, from an exact result, prints as "inf".
    std::snprintf(text, sizeof text, "%zu bytes at %.2f dB", result.file.size(), result.psnr);
    return text;
}

// Lossy, with the qp given or found for a target.
EncodeResult encodeLossyReporting(const RgbImage& image, const EncodeOptions& options) {
    // At most one target is set by now, since isEncodable refuses both, so the order of these two
    // tests does not matter.
    if (options.targetPsnr > 0) return searchQpForPsnr(image, options);
    if (options.targetBytes > 0) return searchQpForBytes(image, options);
    return encodeLossyAt(image, options, options.qp, options.progress);
}

// The smaller of lossless16 and lossy that meets the quality asked for: a PSNR target, a size
// budget (then the better PSNR within it), or else the quality of lossy at the qp given.
EncodeResult encodeAutomatic(const RgbImage& image, const EncodeOptions& options) {
    EncodeResult lossless = encodeLossless16Choosing(image, options.table);
    EncodeResult lossy = encodeLossyReporting(image, options);
    if (options.targetBytes > 0) {
        const bool losslessFits = lossless.file.size() <= options.targetBytes;
        // Within a budget quality decides, not size: of two files that fit, the one with the
        // higher PSNR wins, and a tie goes to lossless16.
        if (losslessFits && (lossy.file.empty() || lossless.psnr >= lossy.psnr)) return lossless;
        // Reached when lossy failed and lossless16 is over the budget too, so the message tells
        // the caller what size would have been enough.
        if (lossy.file.empty()) lossy.error += "; lossless16 takes " + describe(lossless);
        return lossy;
    }
    // Without a target, lossless16 has to match what lossy achieved at the given qp.
    const double quality = options.targetPsnr > 0 ? options.targetPsnr : lossy.psnr;
    const bool losslessMeets = lossless.psnr >= quality;
    // With a 40 dB target, lossless16 at 42 dB and 900 bytes beats lossy at 1000 bytes; at 38 dB
    // it loses whatever its size.
    if (losslessMeets && (lossy.file.empty() || lossless.file.size() <= lossy.file.size())) {
        return lossless;
    }
    if (lossy.file.empty()) lossy.error += "; lossless16 reaches " + describe(lossless);
    return lossy;
}

// Lossy at a qp that lossless16 beats on both size and quality deserves a word.
void adviseOnLossy(const RgbImage& image, const EncodeOptions& options, EncodeResult& result) {
    // The comparison costs one more lossless encoding, or two when the table is automatic, so big
    // pictures go without it.
    if (result.file.empty() || pixelsOf(image) >= kBigPicturePixels) return;
    const EncodeResult lossless = encodeLossless16Choosing(image, options.table);
    if (lossless.file.size() <= result.file.size() && lossless.psnr >= result.psnr) {
        result.warnings.push_back("lossless16 is smaller and better on this picture (" +
                                  describe(lossless) + " against " + describe(result) +
                                  "); --mode auto picks it");
    }
}

bool isLossyCoding(EncodeMode mode) {
    // Automatic counts as lossy because one of its two candidates is a lossy file, which a qp or a
    // target applies to.
    return mode == EncodeMode::kLossy || mode == EncodeMode::kAutomatic;
}

bool isTargeted(const EncodeOptions& options) {
    return options.targetPsnr > 0 || options.targetBytes > 0;
}

// Below this qp, lossy files of photographs are larger than lossless16's at the same quality: the
// RGB565 output keeps none of the finer steps' precision.
constexpr int kLeastUsefulQp = 23;

}  // namespace

std::string refusedChoice(const EncodeOptions& options, bool forced) {
    if (options.targetPsnr > 0 && options.targetBytes > 0) {
        return "--psnr and --size cannot both be set";
    }
    if (isTargeted(options) && !isLossyCoding(options.mode)) {
        return "--psnr and --size choose a lossy qp: use them with --mode lossy or --mode auto";
    }
    // A target makes the search pick the qp, so the given one is not judged then. Forcing lifts
    // this refusal alone, not the two above.
    if (!isTargeted(options) && isLossyCoding(options.mode) && options.qp == 0 && !forced) {
        return "qp 0 gives escapes no magnitude bits, so only levels -2..2 exist and the picture "
               "smears (about 17 dB); use qp 1 or above, or --force";
    }
    return {};
}

std::string qpWarning(const EncodeOptions& options) {
    // qp 0 is only ever forced, past a message of its own.
    if (options.mode != EncodeMode::kLossy || isTargeted(options) || options.qp == 0 ||
        options.qp >= kLeastUsefulQp) {
        return {};
    }
    return "below qp " + std::to_string(kLeastUsefulQp) +
           " lossy is larger than lossless16 at the same quality (RGB565 keeps none of the extra "
           "precision); --mode auto or lossless16 gives a smaller file";
}

double psnrOf(std::uint64_t squaredError, std::size_t pixels) {
    // Answered separately because the ratio below would divide by zero.
    if (squaredError == 0) return std::numeric_limits<double>::infinity();
    // The mean is over three samples per pixel: one white pixel shown as 248, 252, 248 has a
    // squared error of 107, giving about 32.6 dB.
    return 10 * std::log10(255.0 * 255.0 * 3.0 * static_cast<double>(pixels) /
                           static_cast<double>(squaredError));
}

EncodeResult encodeImageReporting(const RgbImage& image, const EncodeOptions& options) {
    // This has to come first: the encoding paths below index the pixels and cast the sides without
    // checking them again.
    if (!isEncodable(image, options)) {
        EncodeResult result;
        result.error = "the image or the options are out of range";
        return result;
    }
    switch (options.mode) {
        case EncodeMode::kLossless16:
            return encodeLossless16Choosing(image, options.table);
        case EncodeMode::kLossless18:
            return encodeLossless18Reporting(image);
        case EncodeMode::kLossy: {
            EncodeResult result = encodeLossyReporting(image, options);
            adviseOnLossy(image, options, result);
            return result;
        }
        case EncodeMode::kAutomatic:
            return encodeAutomatic(image, options);
    }
    // Reached only by a mode value outside the enumeration; the result then has an empty file and
    // no error text.
    return {};
}

std::vector<std::uint8_t> encodeImage(const RgbImage& image, const EncodeOptions& options) {
    // The error and the warnings are dropped here, which leaves an empty vector as the only sign
    // of failure.
    return encodeImageReporting(image, options).file;
}

}  // namespace vexa
