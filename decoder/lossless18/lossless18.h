// Lossless decoders of the 18-bit family. They read the sizes from the header and decode either
// into width x height zero-filled 32-bit pixel words, rotated into their final layout at the end,
// or a few rows at a time straight into 18RGB bytes.
#pragma once

#include <cstdint>
#include <span>

namespace vexa {

// Sides that are multiples of 4. Returns 0, or -1 when the stream runs past the end of the file.
int decodeLossless18(std::span<const std::uint8_t> file, std::span<std::uint32_t> output);

// Any other size; rightWidth and bottomHeight must be width % 4 and height % 4.
int decodeLossless18Edges(std::span<const std::uint8_t> file, std::span<std::uint32_t> output,
                          int rightWidth, int bottomHeight);

// Any size, straight into 18RGB bytes (3 per pixel: bits 15..8, bits 7..0 and bits 23..16 of
// the rotated word), which output must have room for. Returns 0, or -1 when the stream runs past
// the end of the file or memory runs out.
int decodeLossless18Packed(std::span<const std::uint8_t> file, std::span<std::uint8_t> output);

// Turns each RGB666 word v into ((v & 3) << 16) | (v >> 2): blue's two low bits move to
// bits 17..16.
void rotatePixelWords18(std::span<std::uint32_t> words);

// Rotates each word as rotatePixelWords18 does and stores it as 3 18RGB bytes; bytes holds
// 3 * words.size().
void packPixelWords18RGB(std::span<const std::uint32_t> words, std::span<std::uint8_t> bytes);

}  // namespace vexa
