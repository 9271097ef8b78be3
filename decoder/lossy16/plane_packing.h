// SPDX-License-Identifier: BSD-2-Clause
// Packing of the decoded planes into RGB565 pixels, dropping the padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/lossy16/lossy_context.h"

namespace vexa {

// packPlanesTo565 is for images with no padding at all; packPlanesTo565Cropped packs the first
// rows rows of the image (at most its height), skipping the padding columns after each, and never
// reads the padding rows.
void packPlanesTo565(const LossyContext& context, std::span<std::uint16_t> output);
void packPlanesTo565Cropped(const LossyContext& context, std::span<std::uint16_t> output,
                            std::size_t rows);
// Rows firstRow .. firstRow + rows - 1 of the image, cropped, into output.
void packPlaneRowsTo565(const LossyContext& context, std::size_t firstRow, std::size_t rows,
                        std::span<std::uint16_t> output);

}  // namespace vexa
