// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/encoder.h"

#include "decoder/lossy16/lossy_context.h"
#include "decoder/memory.h"
#include "encoder/lossless_encoder.h"
#include "encoder/lossy_encoder.h"

namespace vexa {
namespace {

bool isEncodable(const RgbImage& image, const EncodeOptions& options) {
    if (image.width < 1 || image.width > kMaxImageSide) return false;
    if (image.height < 1 || image.height > kMaxImageSide) return false;
    const auto pixels = checkedProduct(static_cast<std::size_t>(image.width),
                                       static_cast<std::size_t>(image.height));
    const auto bytes = pixels ? checkedProduct(*pixels, 3) : std::nullopt;
    if (!bytes || image.rgb.size() != *bytes) return false;
    return options.mode != EncodeMode::kLossy || (options.qp >= 0 && options.qp <= kMaxQp);
}

std::vector<std::uint8_t> encodeLossless16Choosing(const RgbImage& image, TableChoice table) {
    const std::vector<std::uint16_t> pixels = quantiseToRGB565(image);
    if (table != TableChoice::kAutomatic) {
        return encodeLossless16(pixels, image.width, image.height, table == TableChoice::kB);
    }
    std::vector<std::uint8_t> withA = encodeLossless16(pixels, image.width, image.height, false);
    std::vector<std::uint8_t> withB = encodeLossless16(pixels, image.width, image.height, true);
    return withB.size() < withA.size() ? std::move(withB) : std::move(withA);
}

}  // namespace

std::vector<std::uint8_t> encodeImage(const RgbImage& image, const EncodeOptions& options) {
    if (!isEncodable(image, options)) return {};
    switch (options.mode) {
        case EncodeMode::kLossless16:
            return encodeLossless16Choosing(image, options.table);
        case EncodeMode::kLossless18:
            return encodeLossless18(quantiseToRGB666(image), image.width, image.height);
        case EncodeMode::kLossy:
            return encodeLossy(image, options.qp).file;
    }
    return {};
}

}  // namespace vexa
