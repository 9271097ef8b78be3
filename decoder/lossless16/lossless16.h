// SPDX-License-Identifier: BSD-2-Clause
// Lossless decoders of the 16-bit family, into width x height zero-filled RGB565 values.
#pragma once

#include <cstdint>
#include <span>

#include "decoder/core/allocator.h"
#include "decoder/core/band_sink.h"
#include "decoder/core/lossless_result.h"

namespace vexa {

namespace core {

struct Lossless16Params {
    int width = 0;  // at least 1
    int height = 0;
    std::uint8_t tableSelect = 0;
    std::uint32_t escapeOffset = 0;
};

// What output holds before the decode: zeros, as the family functions' callers give it, or
// anything, for a buffer that the decode writes whole.
enum class OutputStart { kZeroFilled, kUninitialized };

// Decodes every band into output (width * height values) and stops at the first band whose bits
// run past the end of the file or that needs an escape outside it.
LosslessResult decodeLossless16(std::span<const std::uint8_t> file, const Lossless16Params& params,
                                std::span<std::uint16_t> output,
                                OutputStart start = OutputStart::kZeroFilled);
// The same through a window of six rows from allocator, handing each band of RGB565 values to
// sink as it is finished.
LosslessResult decodeLossless16Bands(std::span<const std::uint8_t> file,
                                     const Lossless16Params& params, const Allocator& allocator,
                                     const BandSink& sink);

}  // namespace core

// The family's inner decoders, with the sizes of the family's module state.
// Sides that are multiples of 4. Returns the end offset of the escape stream when it is positive,
// else -1 (also for a stream or escape value that runs past the end of the file).
int decodeLossless16(std::span<const std::uint8_t> file, std::span<std::uint16_t> output);

// Any other size; rightWidth and bottomHeight must be width % 4 and height % 4.
int decodeLossless16Edges(std::span<const std::uint8_t> file, std::span<std::uint16_t> output,
                          int rightWidth, int bottomHeight);

}  // namespace vexa
