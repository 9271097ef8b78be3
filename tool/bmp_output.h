// SPDX-License-Identifier: BSD-2-Clause
// Output stage of the converter: widening of decoded pixels to RGB888, BMP row layout and header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/memory.h"

namespace vexa {

inline constexpr std::size_t kBMPHeaderSize = 54;

// Widens decoded pixels (type 1: RGB565 values; types 2 and 3: 18RGB) to width x height RGB888
// pixels, red first. Null for any other type, for pixels too few for the sizes, or when memory
// runs out.
OwnedBuffer<std::uint8_t> convertToRGB888(int type, int width, int height,
                                          std::span<const std::uint8_t> pixels);
OwnedBuffer<std::uint8_t> convertRGB565ToRGB888(int width, int height,
                                                std::span<const std::uint8_t> pixels);
OwnedBuffer<std::uint8_t> convert18RGBToRGB888(int width, int height,
                                               std::span<const std::uint8_t> pixels);

// Exchanges the first and third byte of every three-byte pixel, in place. False, with nothing
// changed, when pixels is too short for the sizes.
bool swapRedBlue(int width, int height, std::span<std::uint8_t> pixels);

// (3 * width) % 4, or 4 when that is 0.
int rowRemainder(int width);
// 3 * width rounded up to a multiple of four.
std::size_t paddedRowLength(int width);
// The BMP rows: bottom row first, each padded with zeros to paddedRowLength(width) bytes. Null
// when pixels is too short for the sizes or memory runs out.
OwnedBuffer<std::uint8_t> flipAndPadRows(int width, int height,
                                         std::span<const std::uint8_t> pixels);

// Fills the 54-byte file and info header of a 24-bit bottom-up BMP. Returns 0.
int setBMPHeader(int width, int height, int rowRemainder, std::span<std::uint8_t> header);

// Reads width x height little-endian 32-bit pixel words from a file (bytes past its end read as
// 0xFF) and repacks them into 18RGB pixels. 0, -1 when the file cannot be opened, -2 without
// memory.
int convertHexTo18RGB(const char* path, int width, int height, std::span<std::uint8_t> output);

// Writes buffer to a new file at path; reports nothing.
void writeBufferToFile(const char* path, std::span<const std::uint8_t> buffer);

}  // namespace vexa
