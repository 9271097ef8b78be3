// SPDX-License-Identifier: BSD-2-Clause
// Readers of the encoder's input images: BMP (24- and 32-bit, either row order) and PNG (any
// colour type, through libspng; alpha is dropped). Both face hostile files: every read stays
// inside the given bytes, and memory follows the pixels the file actually holds. A BMP's pixels
// lie inside the file; a PNG's rows are decoded one at a time and the image grows as they arrive,
// so a file that claims large sizes and ends early is refused having taken only what its rows
// filled (an interlaced one takes up to twice its image, as its passes are gathered first). The
// pixel limit bounds the rest: a small PNG may truly inflate to a large image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "encoder/encoder.h"

namespace vexa {

// Every image whose sides fit the format.
inline constexpr std::size_t kNoPixelLimit =
    static_cast<std::size_t>(kMaxImageSide) * static_cast<std::size_t>(kMaxImageSide);

// On failure nothing is returned and, when error is not null, a short reason is stored in it.
// Images of more than maxPixels pixels are refused from their headers, before any pixel is read.
std::optional<RgbImage> readBMP(std::span<const std::uint8_t> file, std::string* error,
                                std::size_t maxPixels = kNoPixelLimit);
std::optional<RgbImage> readPNG(std::span<const std::uint8_t> file, std::string* error,
                                std::size_t maxPixels = kNoPixelLimit);

// Reads the bytes as PNG or BMP, by their first bytes.
std::optional<RgbImage> readImage(std::span<const std::uint8_t> bytes, std::string* error,
                                  std::size_t maxPixels = kNoPixelLimit);

// Loads the file and reads it as PNG or BMP, by its first bytes.
std::optional<RgbImage> readImageFile(const std::string& path, std::string* error,
                                      std::size_t maxPixels = kNoPixelLimit);

// The decoding behind readPNG, for a caller that keeps the pixels its own way. sizes is called
// once with the width and height; then rowStorage(y) gives the 3 * width bytes of image row y,
// for y from 0 to height - 1 in turn, which are filled with that row's pixels before the next
// call. An interlaced file has its passes gathered first and its rows handed on at the end.
// Returns false, with a reason in *error, for a file that is not a complete PNG within the limit.
bool decodePNGRows(std::span<const std::uint8_t> file, std::string* error, std::size_t maxPixels,
                   const std::function<void(int width, int height)>& sizes,
                   const std::function<std::span<std::uint8_t>(std::size_t y)>& rowStorage);

}  // namespace vexa
