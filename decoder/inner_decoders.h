// SPDX-License-Identifier: BSD-2-Clause
// The inner decoders of the family entry points, on a header their caller has read already, so
// that one decode reads and checks its header once.
#pragma once

#include <cstdint>
#include <span>

#include "decoder/core/band_sink.h"
#include "decoder/image_header.h"
#include "decoder/lossless16/lossless16.h"

namespace vexa::detail {

// Sizes from the 16-bit module state, the table and the escape offset from header.
int decodeLossless16Regions(std::span<const std::uint8_t> file, const ImageHeader& header,
                            std::span<std::uint16_t> output, int rightWidth, int bottomHeight,
                            core::OutputStart start = core::OutputStart::kZeroFilled);
// Sizes from the 16-bit module state; stores the lossy record.
int decodeLossyImage(std::span<const std::uint8_t> file, std::uint8_t qp,
                     std::span<std::uint16_t> output);
// The same two into a sink (sides at least 1), for decodeImageBands.
int decodeLossless16Bands(std::span<const std::uint8_t> file, const ImageHeader& header,
                          const core::BandSink& sink);
int decodeLossyImageBands(std::span<const std::uint8_t> file, std::uint8_t qp,
                          const core::BandSink& sink);
// Sizes from header.
int decodeLossless18Regions(std::span<const std::uint8_t> file, const ImageHeader& header,
                            std::span<std::uint32_t> output, int rightWidth, int bottomHeight);

}  // namespace vexa::detail
