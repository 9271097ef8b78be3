// Packing of the decoded planes into RGB565 pixels, dropping the padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexa {

// Both read the planes of the lossy context and the sizes of the family's module state.
// packPlanesTo565 is for images with no padding at all; packPlanesTo565Cropped skips padColumns
// samples after each of the height rows and never reads the padding rows.
void packPlanesTo565(std::span<std::uint16_t> output);
void packPlanesTo565Cropped(std::span<std::uint16_t> output, std::size_t padColumns);

}  // namespace vexa
