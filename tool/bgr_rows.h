// SPDX-License-Identifier: BSD-2-Clause
// The converter's output stages for one band in one pass: decoded rows widened to RGB888 as
// convertToRGB888 widens them, red and blue swapped as swapRedBlue swaps them, and stored as
// flipAndPadRows stores them (bottom row first, padded with zeros). One table of row kernels,
// a plain reference and a SIMD form that must match it byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoder/common/pixel_widening.h"
#include "decoder/image_bands.h"

namespace vexa {

// One row of width decoded pixels to width BGR pixels.
using BGRRowKernel = void (*)(const std::uint8_t* pixels, std::size_t width, std::uint8_t* bgr);

// One row of width 18-bit pixel words (as core::decodeLossless18WordBands hands them) to width BGR
// pixels, the same as packing them to 18RGB and widening that.
using BGRWordRowKernel = void (*)(const std::uint32_t* words, std::size_t width, std::uint8_t* bgr);

struct BGRRowKernels {
    BGRRowKernel fromRGB565;  // two bytes a pixel, low byte first
    BGRRowKernel from18RGB;   // three bytes a pixel
    // Null in the reference, which takes the two steps: its type 2 bands come as 18RGB bytes.
    BGRWordRowKernel fromWords18;
};

BGRRowKernels scalarBGRRowKernels();

struct NamedBGRRowKernels {
    const char* target;
    BGRRowKernels kernels;
};
// The SIMD forms this processor runs, best first; empty where none is built.
std::vector<NamedBGRRowKernels> simdBGRRowKernelsThisProcessorRuns();
// The best of them, or the reference where there is none.
BGRRowKernels simdBGRRowKernels();
// The SIMD form unless VEXA_SIMD=scalar.
BGRRowKernels chosenBGRRowKernels();

// The layout in which a decode hands the kernels' type 2 bands.
BandLayout bandLayoutFor(const BGRRowKernels& kernels, int type);

// Rows of a band of decoded pixels (type 1: RGB565, 2 and 3: 18RGB, or pixel words in
// BandLayout::kWords18) into bmpRows, which holds rows * paddedRowLength(width) bytes: the band's
// last row first. False, with nothing written, for another type, spans too short, or words
// without a kernel for them.
bool bmpRowsOfBand(const BGRRowKernels& kernels, int type, int width, std::size_t rows,
                   std::span<const std::uint8_t> pixels, std::span<std::uint8_t> bmpRows,
                   BandLayout layout = BandLayout::kImage);

// The reference pixels, also the SIMD forms' tails.
inline void rgb565ToBGR(const std::uint8_t* in, std::uint8_t* out) {
    const Channels8 c = widenRGB565<false>(in[0] | std::uint32_t{in[1]} << 8);
    out[0] = static_cast<std::uint8_t>(c.blue);
    out[1] = static_cast<std::uint8_t>(c.green);
    out[2] = static_cast<std::uint8_t>(c.red);
}

inline void pixel18RGBToBGR(const std::uint8_t* in, std::uint8_t* out) {
    const Channels8 c = widen18RGB<false>(in);
    out[0] = static_cast<std::uint8_t>(c.blue);
    out[1] = static_cast<std::uint8_t>(c.green);
    out[2] = static_cast<std::uint8_t>(c.red);
}

}  // namespace vexa
