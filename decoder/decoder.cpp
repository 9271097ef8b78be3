#include "vexa/decoder.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "decoder/image_header.h"
#include "decoder/lossless16/lossless16.h"
#include "decoder/lossless18/lossless18.h"
#include "decoder/lossy16/lossy_context.h"
#include "decoder/memory.h"
#include "decoder/module_state.h"
#include "decoder/stream_bounds.h"

namespace vexa {

// RGB565 values are handed out as bytes, low byte first: the decoders store native 16-bit values.
static_assert(std::endian::native == std::endian::little);

namespace detail {
Family16State family16;
}  // namespace detail

namespace {

int lastError16 = 0;
int lastError18 = 0;

constexpr int kVersionNumber16 = kVersion16;
constexpr int kVersionNumber18 = kVersion18;
constexpr std::size_t kSizesEnd = 8;  // magic, width and height

int probeHeader(ByteSpan file, int* width, int* height) {
    if (file.size() < kSizesEnd) return -1;
    const ImageHeader header = readImageHeader(file);
    if (!hasMagic(header)) return -1;
    *width = header.width;
    *height = header.height;
    return 0;
}

std::size_t pixelCount(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// The checks after the magic that both families share: a file too short for its header, a wrong
// version (recorded), a size of zero or below (recorded), an output too small for the sizes, and
// a file too short for what its sizes need, which fails as the truncation it is before any pixel
// is decoded.
bool canDecode(ByteSpan file, const ImageHeader& header, ImageType family, std::size_t outputSize,
               int& lastError) {
    const bool wide = family == kType18Bit;
    if (file.size() < (wide ? kHeaderSize18 : kHeaderSize16)) return false;
    if (header.version != (wide ? kVersion18 : kVersion16)) {
        lastError = kErrorWrongVersion;
        return false;
    }
    if (header.width <= 0 || header.height <= 0) {
        lastError = kErrorBadSize;
        return false;
    }
    return outputSize >= pixelCount(header.width, header.height) &&
           streamCanHold(header, family, file.size());
}

// The checks of decodeBitstream18, which record the last error, for an output of outputSize pixels.
bool canDecode18(ByteSpan file, std::size_t outputSize) {
    const ImageHeader header = readImageHeader(file);
    if (file.size() < kMagic.size() || !hasMagic(header)) {
        lastError18 = kErrorWrongMagic;
        return false;
    }
    return canDecode(file, header, kType18Bit, outputSize, lastError18);
}

}  // namespace

int getImageType(ByteSpan file) {
    return file.size() > kTypeOffset ? file[kTypeOffset] : -1;
}

OwnedBuffer<std::uint8_t> decodeImage(ByteSpan file, int type, int* width, int* height) {
    switch (type) {
        case kType16Bit:
            return decode16BitImage(file, width, height);
        case kType18Bit:
            return decode18BitImage(file, width, height);
        case kTypeOldEncoder:
            std::printf("Error: This image is converted by old Encoder version.\n");
            return nullptr;
        default:
            return nullptr;
    }
}

std::size_t decodedImageSize(int type, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return pixelCount(width, height) * (type == kType16Bit ? 2 : 3);
}

OwnedBuffer<std::uint8_t> decode16BitImage(ByteSpan file, int* width, int* height) {
    if (getHeaderInfo16(file, width, height) != 0) return nullptr;
    if (*width <= 0 || *height <= 0) return nullptr;
    if (!streamCanHold(readImageHeader(file), kType16Bit, file.size())) return nullptr;
    const std::size_t count = pixelCount(*width, *height);
    auto pixels = allocateZeroed<std::uint16_t>(count);
    if (!pixels) return nullptr;
    if (decodeBitstream16(file, {pixels.get(), count}) < 0) return nullptr;
    return OwnedBuffer<std::uint8_t>(reinterpret_cast<std::uint8_t*>(pixels.release()));
}

OwnedBuffer<std::uint8_t> decode18BitImage(ByteSpan file, int* width, int* height) {
    if (getHeaderInfo18(file, width, height) != 0) return nullptr;
    if (*width <= 0 || *height <= 0) return nullptr;
    if (!streamCanHold(readImageHeader(file), kType18Bit, file.size())) return nullptr;
    const std::size_t count = pixelCount(*width, *height);
    if (!canDecode18(file, count)) return nullptr;
    auto bytes = allocateZeroed<std::uint8_t>(count * 3);
    if (!bytes) return nullptr;
    if (decodeLossless18Packed(file, {bytes.get(), count * 3}) < 0) return nullptr;
    return bytes;
}

int getHeaderInfo16(ByteSpan file, int* width, int* height) {
    return probeHeader(file, width, height);
}

int decodeBitstream16(ByteSpan file, std::span<std::uint16_t> output) {
    const ImageHeader header = readImageHeader(file);
    if (file.size() < kMagic.size() || !hasMagic(header)) {
        lastError16 = kErrorWrongMagic;
        return -1;
    }
    detail::family16 = {header.width, header.height, header.lossyFlag};
    if (!canDecode(file, header, kType16Bit, output.size(), lastError16)) return -1;
    if (header.lossyFlag != 0) return decodeLossy(file, output);
    const int rightWidth = header.width % 4;
    const int bottomHeight = header.height % 4;
    if (rightWidth != 0 || bottomHeight != 0) {
        return decodeLossless16Edges(file, output, rightWidth, bottomHeight);
    }
    return decodeLossless16(file, output);
}

int getLastError16() {
    return lastError16;
}

int getVersion16(int* version) {
    *version = kVersionNumber16;
    return 0;
}

int getHeaderInfo18(ByteSpan file, int* width, int* height) {
    return probeHeader(file, width, height);
}

int decodeBitstream18(ByteSpan file, std::span<std::uint32_t> output) {
    if (!canDecode18(file, output.size())) return -1;
    const ImageHeader header = readImageHeader(file);
    const int rightWidth = header.width % 4;
    const int bottomHeight = header.height % 4;
    if (rightWidth != 0 || bottomHeight != 0) {
        return decodeLossless18Edges(file, output, rightWidth, bottomHeight);
    }
    return decodeLossless18(file, output);
}

int getLastError18() {
    return lastError18;
}

int getVersion18(int* version) {
    *version = kVersionNumber18;
    return 0;
}

}  // namespace vexa
