// Lossy decoder of the 16-bit family.
#pragma once

#include <cstdint>
#include <span>

namespace vexa {

// Decodes a lossy image into width x height RGB565 values (sizes from the family's module state).
// Returns the number of file bytes the image occupies, or -1.
int decodeLossy(std::span<const std::uint8_t> file, std::span<std::uint16_t> output);

}  // namespace vexa
