// SPDX-License-Identifier: BSD-2-Clause
// Vexa decoder library.
//
// Every function takes the whole file as a span and never reads outside it, whatever its bytes.
// Results follow one rule: 0 or a positive count for success, a negative value for failure; the
// functions that allocate return a buffer, null on failure.
//
// Decoding is one image at a time per process: the 16-bit family keeps the sizes of the image
// being decoded, and each family keeps its last error, in module state. Nothing here is safe to
// call from two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <vexa/export.h>
#include <vexa/owned_buffer.h>

namespace vexa {

using ByteSpan = std::span<const std::uint8_t>;

// Header byte 8 (1: 16-bit family, 2: 18-bit family, 3: old encoder) as 0..255, or -1 when the
// file is too short to hold it.
VEXA_API int getImageType(ByteSpan file);

// Decodes a file of the given type and stores its sizes in *width and *height. The caller owns
// the returned buffer; it is released by OwnedBuffer (memFree). Null on any failure: wrong magic
// or version, a size of zero or below, damaged or truncated data, no memory. Type 3 prints
// "Error: This image is converted by old Encoder version." on standard output; other unknown types
// fail silently.
//   type 1: width * height RGB565 values, 2 bytes each, low byte first
//   type 2: width * height 18RGB pixels, 3 bytes each (red 5..0 and green 5..4; green 3..0 and
//           blue 5..2; blue 1..0 in the low bits of the third byte)
VEXA_API OwnedBuffer<std::uint8_t> decodeImage(ByteSpan file, int type, int* width, int* height);
// The size in bytes of what decodeImage returns for an image of that type and size.
VEXA_API std::size_t decodedImageSize(int type, int width, int height);
VEXA_API OwnedBuffer<std::uint8_t> decode16BitImage(ByteSpan file, int* width, int* height);
VEXA_API OwnedBuffer<std::uint8_t> decode18BitImage(ByteSpan file, int* width, int* height);

// 16-bit family.
// Probe: stores the header's signed sizes and returns 0, or returns -1 (outputs untouched, last
// error unchanged) when the magic differs or the file cannot hold the sizes.
VEXA_API int getHeaderInfo16(ByteSpan file, int* width, int* height);
// Decodes into output, which the caller owns; it must hold width * height values and be filled
// with zeros (the lossless decoders read elements that are not decoded yet as their initial 0).
// Returns the decoder's positive result (lossless: the end offset of the escape stream; lossy:
// the number of file bytes used), or -1.
VEXA_API int decodeBitstream16(ByteSpan file, std::span<std::uint16_t> output);
// The last header failure of the family: 0 (none yet), kErrorWrongMagic, kErrorWrongVersion or
// kErrorBadSize. A later success does not clear it; a damaged bitstream does not set it.
VEXA_API int getLastError16();
// Stores the format version this family accepts (101) and returns 0.
VEXA_API int getVersion16(int* version);

// 18-bit family: as above, into width * height zero-filled 32-bit pixel words (red in bits
// 15..10, green 9..4, blue 5..2 in 3..0 and blue 1..0 in 17..16). Returns 0 or -1. Version: 10.
VEXA_API int getHeaderInfo18(ByteSpan file, int* width, int* height);
VEXA_API int decodeBitstream18(ByteSpan file, std::span<std::uint32_t> output);
VEXA_API int getLastError18();
VEXA_API int getVersion18(int* version);

// Last-error values of both families.
inline constexpr int kErrorWrongMagic = -1;
inline constexpr int kErrorBadSize = -2;
inline constexpr int kErrorWrongVersion = -4;

}  // namespace vexa
