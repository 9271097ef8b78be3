// SPDX-License-Identifier: BSD-2-Clause
#include "vexa/decoder.h"

#include <bit>
#include <cstdio>

#include "decoder/core/allocator.h"
#include "decoder/core/header_check.h"
#include "decoder/image_bands.h"
#include "decoder/image_header.h"
#include "decoder/inner_decoders.h"
#include "decoder/lossless18/lossless18.h"
#include "decoder/module_state.h"

namespace vexa {

// RGB565 values are handed out as bytes, low byte first: the decoders store native 16-bit values.
static_assert(std::endian::native == std::endian::little);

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

// The header checks after the magic, which record the last error of the family: a wrong version
// and a size of zero or below. A header cut short fails without a record.
bool passesFamilyChecks(ByteSpan file, const ImageHeader& header, ImageType family,
                        int& lastError) {
    const core::Fault fault = core::checkFamilyHeader(file, header, family);
    if (fault.reason == core::Reason::kUnsupportedVersion) lastError = kErrorWrongVersion;
    if (fault.reason == core::Reason::kBadSize) lastError = kErrorBadSize;
    return !fault;
}

// The rest of the checks of both families: an output too small for the sizes, and a file too short
// for what its sizes need, which fails as the truncation it is before any pixel is decoded. The
// entries that allocate have made the stream test already.
bool fits(ByteSpan file, const ImageHeader& header, ImageType family, std::size_t outputSize,
          bool streamChecked) {
    if (outputSize < pixelCount(header.width, header.height)) return false;
    return streamChecked || !core::checkStreamBound(header, family, file.size());
}

// decodeBitstream16 after its magic test, on the header it has read.
int decodeChecked16(ByteSpan file, const ImageHeader& header, std::span<std::uint16_t> output,
                    bool streamChecked, core::OutputStart start = core::OutputStart::kZeroFilled) {
    detail::family16 = {header.width, header.height, header.lossyFlag};
    if (!passesFamilyChecks(file, header, kType16Bit, lastError16)) return -1;
    if (!fits(file, header, kType16Bit, output.size(), streamChecked)) return -1;
    if (header.lossyFlag != 0)
        return detail::decodeLossyImage(file, header.tableSelectOrQp, output);
    return detail::decodeLossless16Regions(file, header, output, header.width % 4,
                                           header.height % 4, start);
}

// The checks of decode16BitImage and decode18BitImage before they allocate: the probe, sizes of
// at least 1 and a stream long enough for them. Stores the sizes on success.
bool canAllocate(ByteSpan file, ImageType family, const ImageHeader& header, int* width,
                 int* height) {
    if (probeHeader(file, width, height) != 0) return false;
    if (*width <= 0 || *height <= 0) return false;
    return !core::checkStreamBound(header, family, file.size());
}

void reportOldEncoder() {
    std::printf("Error: This image is converted by old Encoder version.\n");
}

// decode16BitImage and decode18BitImage into a sink: the checks of both before they allocate, and
// of decodeChecked16 after them.
bool decode16BitBands(ByteSpan file, int* width, int* height, const core::BandSink& sink) {
    const ImageHeader header = readImageHeader(file);
    if (!canAllocate(file, kType16Bit, header, width, height)) return false;
    detail::family16 = {header.width, header.height, header.lossyFlag};
    if (!passesFamilyChecks(file, header, kType16Bit, lastError16)) return false;
    if (header.lossyFlag != 0) {
        return detail::decodeLossyImageBands(file, header.tableSelectOrQp, sink) >= 0;
    }
    return detail::decodeLossless16Bands(file, header, sink) >= 0;
}

bool decode18BitBands(ByteSpan file, int* width, int* height, const core::BandSink& sink,
                      BandLayout layout) {
    const ImageHeader header = readImageHeader(file);
    if (!canAllocate(file, kType18Bit, header, width, height)) return false;
    if (!passesFamilyChecks(file, header, kType18Bit, lastError18)) return false;
    constexpr core::Allocator kMemoryServices{};
    const auto result =
        layout == BandLayout::kWords18
            ? core::decodeLossless18WordBands(file, *width, *height, kMemoryServices, sink)
            : core::decodeLossless18Bands(file, *width, *height, kMemoryServices, false, sink);
    return !result.fault;
}

}  // namespace

bool decodeImageBands(ByteSpan file, int type, int* width, int* height, const core::BandSink& sink,
                      BandLayout layout) {
    switch (type) {
        case kType16Bit:
            return decode16BitBands(file, width, height, sink);
        case kType18Bit:
            return decode18BitBands(file, width, height, sink, layout);
        case kTypeOldEncoder:
            reportOldEncoder();
            return false;
        default:
            return false;
    }
}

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
            reportOldEncoder();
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
    const ImageHeader header = readImageHeader(file);
    if (!canAllocate(file, kType16Bit, header, width, height)) return nullptr;
    const std::size_t count = pixelCount(*width, *height);
    // No decoder needs zeros here: the lossless ones write every pixel and clear what they read
    // before writing it, and the lossy one writes every row of an image that decodes (a failure
    // returns no buffer).
    auto pixels = allocateUninitialized<std::uint16_t>(count);
    if (!pixels) return nullptr;
    if (decodeChecked16(file, header, {pixels.get(), count}, true,
                        core::OutputStart::kUninitialized) < 0) {
        return nullptr;
    }
    return OwnedBuffer<std::uint8_t>(reinterpret_cast<std::uint8_t*>(pixels.release()));
}

OwnedBuffer<std::uint8_t> decode18BitImage(ByteSpan file, int* width, int* height) {
    const ImageHeader header = readImageHeader(file);
    if (!canAllocate(file, kType18Bit, header, width, height)) return nullptr;
    if (!passesFamilyChecks(file, header, kType18Bit, lastError18)) return nullptr;
    const std::size_t count = pixelCount(*width, *height);
    // Every band is packed into its bytes.
    auto bytes = allocateUninitialized<std::uint8_t>(count * 3);
    if (!bytes) return nullptr;
    constexpr core::Allocator kMemoryServices{};
    const auto result = core::decodeLossless18Packed(
        file, *width, *height, {bytes.get(), count * 3}, kMemoryServices, false);
    if (result.fault) return nullptr;
    return bytes;
}

int getHeaderInfo16(ByteSpan file, int* width, int* height) {
    return probeHeader(file, width, height);
}

int decodeBitstream16(ByteSpan file, std::span<std::uint16_t> output) {
    const ImageHeader header = readImageHeader(file);
    if (!hasMagic(header)) {
        lastError16 = kErrorWrongMagic;
        return -1;
    }
    return decodeChecked16(file, header, output, false);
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
    const ImageHeader header = readImageHeader(file);
    if (!hasMagic(header)) {
        lastError18 = kErrorWrongMagic;
        return -1;
    }
    if (!passesFamilyChecks(file, header, kType18Bit, lastError18)) return -1;
    if (!fits(file, header, kType18Bit, output.size(), false)) return -1;
    return detail::decodeLossless18Regions(file, header, output, header.width % 4,
                                           header.height % 4);
}

int getLastError18() {
    return lastError18;
}

int getVersion18(int* version) {
    *version = kVersionNumber18;
    return 0;
}

}  // namespace vexa
