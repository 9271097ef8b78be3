// SPDX-License-Identifier: BSD-2-Clause
// The C interface's band form over the core's band decoders: each coding through its window of
// rows, handing on bands in the native layout (RGB565 values or 18RGB bytes with bits 7..2 of each
// third byte clear), so that no decode holds the whole image.
#pragma once

#include <cstdint>
#include <span>

#include "decoder/core/allocator.h"
#include "decoder/core/band_sink.h"
#include "decoder/core/header_check.h"
#include "decoder/core/lossless_result.h"

namespace vexa::api {

// The bytes decodeNativeBands takes from its allocator for the image: the window and the band.
std::uint64_t nativeBandScratchBytes(const core::CheckedHeader& checked);

// Decodes the checked image band by band, top band first, and stops at the first fault; the bands
// handed on are the rows before it. escapeEnd is set for lossless16 only.
core::LosslessResult decodeNativeBands(std::span<const std::uint8_t> file,
                                       const core::CheckedHeader& checked,
                                       const core::Allocator& allocator,
                                       const core::BandSink& sink);

}  // namespace vexa::api
