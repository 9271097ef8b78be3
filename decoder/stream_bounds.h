// SPDX-License-Identifier: BSD-2-Clause
// The least number of bitstream bits an image can be coded in, tested against the file's length
// before any pixel buffer is allocated.
//
// The decoders fail once they consume a bit past the end of the file. A header whose sizes need
// more bits than the file holds is therefore bound to fail; refusing it up front keeps a tiny file
// from asking for a buffer of gigabytes.
#pragma once

#include <cstddef>

#include "decoder/image_header.h"

namespace vexa {

// Lossless codings: every 4 x 4 block or edge region costs at least its 2-bit blockMode. Lossy:
// every block of the first block row costs at least three 1-bit end-of-block codes, every later
// block also its 3-bit prediction mode, over the sizes padded to multiples of 4.
inline constexpr std::size_t kMinBitsPerRegion = 2;
inline constexpr std::size_t kMinBitsPerFirstRowLossyBlock = 3;
inline constexpr std::size_t kMinBitsPerLossyBlock = 6;

// The fewest bits a bitstream of this header's coding and sizes can take; 0 when a side is 0 or
// less (such headers are refused elsewhere). family is kType16Bit or kType18Bit: the decoders of
// each family ignore the type byte, so the caller names the family it decodes as.
std::size_t minimumStreamBits(const ImageHeader& header, ImageType family);

// True when a file of fileSize bytes, header included, is long enough to hold that many bits after
// its family's header.
bool streamCanHold(const ImageHeader& header, ImageType family, std::size_t fileSize);

}  // namespace vexa
