// Lossless decoders of the 16-bit family. Both read the sizes from the family's module state and
// decode into width x height zero-filled RGB565 values.
#pragma once

#include <cstdint>
#include <span>

namespace vexa {

// Sides that are multiples of 4. Returns the end offset of the escape stream when it is positive,
// else -1 (also for a stream or escape value that runs past the end of the file).
int decodeLossless16(std::span<const std::uint8_t> file, std::span<std::uint16_t> output);

// Any other size; rightWidth and bottomHeight must be width % 4 and height % 4.
int decodeLossless16Edges(std::span<const std::uint8_t> file, std::span<std::uint16_t> output,
                          int rightWidth, int bottomHeight);

}  // namespace vexa
