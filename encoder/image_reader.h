// Readers of the encoder's input images: BMP (24- and 32-bit, either row order) and PNG (any
// colour type, through libspng; alpha is dropped). Both face hostile files: every read stays
// inside the given bytes, and nothing is allocated before the file is known to hold the pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "encoder/encoder.h"

namespace vexa {

// On failure nothing is returned and, when error is not null, a short reason is stored in it.
std::optional<RgbImage> readBMP(std::span<const std::uint8_t> file, std::string* error);
std::optional<RgbImage> readPNG(std::span<const std::uint8_t> file, std::string* error);

// Reads the bytes as PNG or BMP, by their first bytes.
std::optional<RgbImage> readImage(std::span<const std::uint8_t> bytes, std::string* error);

// Loads the file and reads it as PNG or BMP, by its first bytes.
std::optional<RgbImage> readImageFile(const std::string& path, std::string* error);

}  // namespace vexa
