// Vexa decoder library: header probe, decoding entry points, last error and version per family.
//
// Decoding is one image at a time per process: the 16-bit family keeps the sizes of the image being
// decoded, and both families keep their last error, in module state.
#pragma once

#include "decoder/export.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/memory.h"

namespace vexa {

using ByteSpan = std::span<const std::uint8_t>;

// Header byte 8 as 0..255, or -1 when the file is too short to hold it.
VEXA_API int getImageType(ByteSpan file);

// Converter front: allocate and return the decoded pixels, or null. Type 1 gives width x height
// RGB565 values (2 bytes each, low byte first), type 2 width x height 18RGB pixels (3 bytes each).
// Type 3 prints the old-encoder message; every other type fails silently.
VEXA_API OwnedBuffer<std::uint8_t> decodeImage(ByteSpan file, int type, int* width, int* height);
VEXA_API OwnedBuffer<std::uint8_t> decode16BitImage(ByteSpan file, int* width, int* height);
VEXA_API OwnedBuffer<std::uint8_t> decode18BitImage(ByteSpan file, int* width, int* height);

// 16-bit family. getHeaderInfo16 returns -1 on a wrong magic (or a file too short for the sizes)
// and leaves the outputs unwritten; otherwise it stores the sizes and returns 0.
VEXA_API int getHeaderInfo16(ByteSpan file, int* width, int* height);
// Decodes into output, which must hold width x height zero-filled values. Returns the inner
// decoder's positive result, or -1.
VEXA_API int decodeBitstream16(ByteSpan file, std::span<std::uint16_t> output);
VEXA_API int getLastError16();
VEXA_API int getVersion16(int* version);

// 18-bit family: as above, into width x height zero-filled 32-bit pixel words. Returns 0 or -1.
VEXA_API int getHeaderInfo18(ByteSpan file, int* width, int* height);
VEXA_API int decodeBitstream18(ByteSpan file, std::span<std::uint32_t> output);
VEXA_API int getLastError18();
VEXA_API int getVersion18(int* version);

// Last-error values of both families.
inline constexpr int kErrorWrongMagic = -1;
inline constexpr int kErrorBadSize = -2;
inline constexpr int kErrorWrongVersion = -4;

}  // namespace vexa
