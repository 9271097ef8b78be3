// SPDX-License-Identifier: BSD-2-Clause
// The peer coders a user would otherwise pick, behind one shape: encode RGB888 at set-up time,
// decode to a new RGB888 buffer (top row first) in the timed loop.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "encoder/encoder.h"

namespace vexa::bench {

struct FreeDeleter {
    void operator()(void* pointer) const noexcept { std::free(pointer); }
};
// Every peer decodes into a fresh malloc'd buffer per call, as our decodeImage does, so that all
// decoders pay for first touching their output.
using Pixels = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// QOI reference coder.
std::vector<std::uint8_t> encodeQOI(const RgbImage& image);
Pixels decodeQOI(std::span<const std::uint8_t> file);

// PNG at libpng's default compression and filters; decoded by libpng and by libspng.
std::vector<std::uint8_t> encodePNG(const RgbImage& image);
Pixels decodeLibpng(std::span<const std::uint8_t> file);
Pixels decodeSpng(std::span<const std::uint8_t> file);

// libjpeg-turbo, baseline, 4:4:4 (no chroma subsampling), integer DCT both ways.
std::vector<std::uint8_t> encodeJPEG(const RgbImage& image, int quality);
Pixels decodeJPEG(std::span<const std::uint8_t> file);

// libwebp's simple interface; the decoder reads both kinds.
std::vector<std::uint8_t> encodeWebPLossless(const RgbImage& image);
std::vector<std::uint8_t> encodeWebPLossy(const RgbImage& image, float quality);
Pixels decodeWebP(std::span<const std::uint8_t> file);

}  // namespace vexa::bench
