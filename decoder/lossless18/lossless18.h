// SPDX-License-Identifier: BSD-2-Clause
// Lossless decoders of the 18-bit family. They decode either into width x height zero-filled
// 32-bit pixel words, rotated into their final layout at the end, or a few rows at a time straight
// into 18RGB bytes.
#pragma once

#include <cstdint>
#include <span>

#include "decoder/core/allocator.h"
#include "decoder/core/band_sink.h"
#include "decoder/core/kernel_targets.h"
#include "decoder/core/lossless_result.h"

namespace vexa {

namespace core {

// Into width * height zero-filled words, rotated when the whole stream lay inside the file.
LosslessResult decodeLossless18Words(std::span<const std::uint8_t> file, int width, int height,
                                     std::span<std::uint32_t> words);

// The bytes of the window decodeLossless18Packed takes from its allocator.
std::size_t lossless18WindowBytes(std::size_t width);

// Straight into 18RGB bytes (3 * width * height), band by band through a window of six rows of
// words from allocator. clearUnusedBits clears bits 7..2 of each pixel's third byte, which the
// words leave as the high bits of their sums.
LosslessResult decodeLossless18Packed(std::span<const std::uint8_t> file, int width, int height,
                                      std::span<std::uint8_t> bytes, const Allocator& allocator,
                                      bool clearUnusedBits);
// The same, handing each band of 18RGB bytes to sink instead; also takes a band of bytes from
// allocator.
LosslessResult decodeLossless18Bands(std::span<const std::uint8_t> file, int width, int height,
                                     const Allocator& allocator, bool clearUnusedBits,
                                     const BandSink& sink);
// The same, handing each band straight from the window as pixel words, 4 bytes a pixel, low byte
// first: the words before rotation, RGB666 in bits 17..0 and the high bits of their sums above.
// A caller that widens them itself skips the packing and the band of bytes.
LosslessResult decodeLossless18WordBands(std::span<const std::uint8_t> file, int width, int height,
                                         const Allocator& allocator, const BandSink& sink);

}  // namespace core

// Sides that are multiples of 4, sizes from the header. Returns 0, or -1 when the stream runs past
// the end of the file.
int decodeLossless18(std::span<const std::uint8_t> file, std::span<std::uint32_t> output);

// Any other size; rightWidth and bottomHeight must be width % 4 and height % 4.
int decodeLossless18Edges(std::span<const std::uint8_t> file, std::span<std::uint32_t> output,
                          int rightWidth, int bottomHeight);

// Turns each RGB666 word v into ((v & 3) << 16) | (v >> 2): blue's two low bits move to
// bits 17..16.
void rotatePixelWords18(std::span<std::uint32_t> words);

// Rotates each word as rotatePixelWords18 does and stores it as 3 18RGB bytes (bits 15..8, 7..0
// and 23..16 of the rotated word); bytes holds 3 * words.size(). clearUnusedBits keeps only bits
// 1..0 of the third byte.
void packPixelWords18RGB(std::span<const std::uint32_t> words, std::span<std::uint8_t> bytes,
                         bool clearUnusedBits = false);
// The same in the SSE2 form (where this build has one) or the plain reference; the one above takes
// the kernel chosenPackKernel() returns.
void packPixelWords18RGBWith(bool simd, std::span<const std::uint32_t> words,
                             std::span<std::uint8_t> bytes, bool clearUnusedBits);
bool packPixelWords18RGBHasSIMD();

// The packing as a table of kernels: the plain reference and SIMD forms that must match it.
using PackKernel = void (*)(std::span<const std::uint32_t> words, std::span<std::uint8_t> bytes,
                            bool clearUnusedBits);
using PackKernelTargets = core::KernelTargets<PackKernel>;
// The Highway forms this processor runs, best first; none where no such form is built.
PackKernelTargets simdPackKernelsThisProcessorRuns();
// The best Highway form, else the SSE2 one where built; the plain reference under
// VEXA_SIMD=scalar. A decode asks once, so that nothing is cached.
PackKernel chosenPackKernel();

}  // namespace vexa
