// Lossless decoders of the 18-bit family. Both read the sizes from the header and decode into
// width x height zero-filled 32-bit pixel words, rotated into their final layout at the end.
#pragma once

#include <cstdint>
#include <span>

namespace vexa {

// Sides that are multiples of 4. Returns 0, or -1 when the stream runs past the end of the file.
int decodeLossless18(std::span<const std::uint8_t> file, std::span<std::uint32_t> output);

// Any other size; rightWidth and bottomHeight must be width % 4 and height % 4.
int decodeLossless18Edges(std::span<const std::uint8_t> file, std::span<std::uint32_t> output,
                          int rightWidth, int bottomHeight);

// Turns each RGB666 word v into ((v & 3) << 16) | (v >> 2): blue's two low bits move to
// bits 17..16.
void rotatePixelWords18(std::span<std::uint32_t> words);

}  // namespace vexa
