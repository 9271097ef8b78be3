// SPDX-License-Identifier: BSD-2-Clause
// The C interface over the decoder's entry points.
//
// First form: the entry points keep module state, so decodes are serialised by one lock and each
// decode goes through a whole-image buffer. The reentrant core replaces both.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "decoder/image_header.h"
#include "decoder/stream_bounds.h"
#include "vexa/decoder.h"
#include "vexa/vexa.h"

struct vexa_decoder {
    vexa_allocator allocator{};
    bool hasAllocator = false;
    std::uint64_t maxPixels = 0;
    std::uint64_t maxBytes = 0;
    vexa_report report{};
    std::string message;
};

namespace {

using vexa::ByteSpan;

std::mutex decodeLock;

constexpr std::uint32_t kVersionMajor = 1;
constexpr std::uint32_t kVersionMinor = 1;
constexpr std::uint32_t kVersionPatch = 0;
constexpr std::uint32_t kBandRows = 16;

bool isFormat(vexa_format format) {
    return format >= VEXA_FORMAT_RGB888 && format <= VEXA_FORMAT_18RGB;
}

bool formatFitsCoding(vexa_format format, vexa_coding coding) {
    if (format == VEXA_FORMAT_RGB565) return coding != VEXA_CODING_LOSSLESS18;
    if (format == VEXA_FORMAT_18RGB) return coding == VEXA_CODING_LOSSLESS18;
    return isFormat(format);
}

struct HeaderCheck {
    vexa_status status = VEXA_OK;
    std::string message;
    vexa_info info{};
};

HeaderCheck checkHeader(ByteSpan file) {
    HeaderCheck check;
    if (file.size() < vexa::kMagic.size() ||
        !std::equal(vexa::kMagic.begin(), vexa::kMagic.end(), file.begin())) {
        check.status = VEXA_ERROR_NOT_VEXA;
        check.message = file.empty() ? "not a Vexa file: the file is empty"
                                     : "not a Vexa file: no VXIM magic at byte 0";
        return check;
    }
    if (file.size() <= vexa::kTypeOffset) {
        check.status = VEXA_ERROR_TRUNCATED;
        check.message = "truncated: the header ends at byte " + std::to_string(file.size());
        return check;
    }
    const int type = file[vexa::kTypeOffset];
    if (type != vexa::kType16Bit && type != vexa::kType18Bit) {
        check.status = VEXA_ERROR_UNSUPPORTED_CODING;
        check.message = type == vexa::kTypeOldEncoder
                            ? "unsupported coding: made by an old encoder (type 3)"
                            : "unsupported coding: type " + std::to_string(type);
        return check;
    }
    const std::size_t headerSize =
        type == vexa::kType18Bit ? vexa::kHeaderSize18 : vexa::kHeaderSize16;
    if (file.size() < headerSize) {
        check.status = VEXA_ERROR_TRUNCATED;
        check.message = "truncated: the header ends at byte " + std::to_string(file.size()) +
                        " of " + std::to_string(headerSize);
        return check;
    }
    const vexa::ImageHeader header = vexa::readImageHeader(file);
    const int expectedVersion = type == vexa::kType18Bit ? vexa::kVersion18 : vexa::kVersion16;
    if (header.version != expectedVersion) {
        check.status = VEXA_ERROR_UNSUPPORTED_VERSION;
        check.message = "unsupported version: " + std::to_string(header.version) + " (expected " +
                        std::to_string(expectedVersion) + ")";
        return check;
    }
    if (header.width <= 0 || header.height <= 0) {
        check.status = VEXA_ERROR_BAD_SIZE;
        check.message =
            "bad size: " + std::to_string(header.width) + " x " + std::to_string(header.height);
        return check;
    }
    vexa_info& info = check.info;
    info.width = static_cast<std::uint32_t>(header.width);
    info.height = static_cast<std::uint32_t>(header.height);
    info.table = -1;
    info.qp = -1;
    if (type == vexa::kType18Bit) {
        info.coding = VEXA_CODING_LOSSLESS18;
        info.native_format = VEXA_FORMAT_18RGB;
    } else if (header.lossyFlag != 0) {
        info.coding = VEXA_CODING_LOSSY16;
        info.qp = header.tableSelectOrQp;
        info.native_format = VEXA_FORMAT_RGB565;
    } else {
        info.coding = VEXA_CODING_LOSSLESS16;
        info.table = header.tableSelectOrQp == vexa::kTableSelectB ? 1 : 0;
        info.native_format = VEXA_FORMAT_RGB565;
    }
    return check;
}

// Channel values of one decoded pixel, at their stored depth.
struct Channels {
    unsigned red, green, blue, redBits, greenBits, blueBits;
};

Channels readPixel(const std::uint8_t* pixel, bool wide) {
    if (wide) {
        return {static_cast<unsigned>(pixel[0] >> 2),
                static_cast<unsigned>(((pixel[0] & 3) << 4) | (pixel[1] >> 4)),
                static_cast<unsigned>(((pixel[1] & 0x0F) << 2) | (pixel[2] & 3)),
                6,
                6,
                6};
    }
    const unsigned value = static_cast<unsigned>(pixel[0] | pixel[1] << 8);
    return {value >> 11, (value >> 5) & 0x3F, value & 0x1F, 5, 6, 5};
}

std::uint8_t widen(unsigned value, unsigned bits, bool replicate) {
    const unsigned shifted = value << (8 - bits);
    return static_cast<std::uint8_t>(replicate ? shifted | (shifted >> bits) : shifted);
}

// One row of decoded pixels into the caller's format.
void convertRow(const std::uint8_t* source, bool wide, std::uint32_t width, vexa_format format,
                bool replicate, std::uint8_t* destination) {
    const std::size_t sourceBytes = wide ? 3 : 2;
    if (format == VEXA_FORMAT_RGB565 || format == VEXA_FORMAT_18RGB) {
        std::memcpy(destination, source, width * sourceBytes);
        if (format == VEXA_FORMAT_18RGB) {
            for (std::uint32_t x = 0; x < width; ++x) destination[3 * x + 2] &= 3;
        }
        return;
    }
    const bool blueFirst = format == VEXA_FORMAT_BGR888 || format == VEXA_FORMAT_BGRA8888;
    const bool alpha = format == VEXA_FORMAT_RGBA8888 || format == VEXA_FORMAT_BGRA8888;
    const std::size_t step = alpha ? 4 : 3;
    for (std::uint32_t x = 0; x < width; ++x) {
        const Channels c = readPixel(source + x * sourceBytes, wide);
        std::uint8_t* out = destination + x * step;
        const std::uint8_t red = widen(c.red, c.redBits, replicate);
        const std::uint8_t blue = widen(c.blue, c.blueBits, replicate);
        out[0] = blueFirst ? blue : red;
        out[1] = widen(c.green, c.greenBits, replicate);
        out[2] = blueFirst ? red : blue;
        if (alpha) out[3] = 255;
    }
}

void fail(vexa_decoder* decoder, vexa_status status, std::string message) {
    decoder->report.status = status;
    decoder->message = std::move(message);
}

// Decodes the whole image into its native layout; the pixels are released with the result.
struct NativeImage {
    vexa::OwnedBuffer<std::uint8_t> pixels;
    vexa_info info{};
    bool wide = false;
};

vexa_status decodeNative(vexa_decoder* decoder, ByteSpan file, vexa_format format,
                         NativeImage& image) {
    decoder->report = {};
    decoder->report.fault_block_x = -1;
    decoder->report.fault_block_y = -1;
    decoder->message.clear();
    if (!isFormat(format)) {
        fail(decoder, VEXA_ERROR_INVALID_ARGUMENT, "invalid argument: unknown pixel format");
        return VEXA_ERROR_INVALID_ARGUMENT;
    }
    HeaderCheck check = checkHeader(file);
    if (check.status != VEXA_OK) {
        fail(decoder, check.status, std::move(check.message));
        return check.status;
    }
    image.info = check.info;
    image.wide = check.info.coding == VEXA_CODING_LOSSLESS18;
    if (!formatFitsCoding(format, check.info.coding)) {
        fail(decoder, VEXA_ERROR_INVALID_ARGUMENT,
             "invalid argument: the pixel format does not exist for this coding");
        return VEXA_ERROR_INVALID_ARGUMENT;
    }
    const std::uint64_t pixels = std::uint64_t{check.info.width} * check.info.height;
    if (decoder->maxPixels != 0 && pixels > decoder->maxPixels) {
        fail(decoder, VEXA_ERROR_OVER_LIMIT,
             "over the limit: " + std::to_string(pixels) + " pixels, the limit is " +
                 std::to_string(decoder->maxPixels));
        return VEXA_ERROR_OVER_LIMIT;
    }
    const std::uint64_t scratch = pixels * (image.wide ? 3 : 2);
    if (decoder->maxBytes != 0 && scratch > decoder->maxBytes) {
        fail(decoder, VEXA_ERROR_OVER_LIMIT,
             "over the limit: " + std::to_string(scratch) + " bytes of memory, the limit is " +
                 std::to_string(decoder->maxBytes));
        return VEXA_ERROR_OVER_LIMIT;
    }
    const vexa::ImageHeader header = vexa::readImageHeader(file);
    const auto family = image.wide ? vexa::kType18Bit : vexa::kType16Bit;
    if (!vexa::streamCanHold(header, family, file.size())) {
        fail(decoder, VEXA_ERROR_TRUNCATED,
             "truncated: the data ends at byte " + std::to_string(file.size()));
        return VEXA_ERROR_TRUNCATED;
    }
    int width = 0;
    int height = 0;
    {
        const std::lock_guard<std::mutex> lock(decodeLock);
        image.pixels = vexa::decodeImage(file, file[vexa::kTypeOffset], &width, &height);
    }
    if (!image.pixels) {
        fail(decoder, VEXA_ERROR_DAMAGED, "damaged or truncated data");
        return VEXA_ERROR_DAMAGED;
    }
    decoder->report.rows_decoded = image.info.height;
    return VEXA_OK;
}

std::size_t nativeRowBytes(const NativeImage& image) {
    return std::size_t{image.info.width} * (image.wide ? 3 : 2);
}

}  // namespace

extern "C" {

const char* vexa_status_string(vexa_status status) {
    switch (status) {
        case VEXA_OK:
            return "success";
        case VEXA_ERROR_INVALID_ARGUMENT:
            return "invalid argument";
        case VEXA_ERROR_NOT_VEXA:
            return "not a Vexa file";
        case VEXA_ERROR_UNSUPPORTED_VERSION:
            return "unsupported version";
        case VEXA_ERROR_UNSUPPORTED_CODING:
            return "unsupported coding";
        case VEXA_ERROR_BAD_SIZE:
            return "bad size";
        case VEXA_ERROR_TRUNCATED:
            return "truncated";
        case VEXA_ERROR_DAMAGED:
            return "damaged data";
        case VEXA_ERROR_ESCAPE_OUTSIDE_FILE:
            return "escape stream outside the file";
        case VEXA_ERROR_OVER_LIMIT:
            return "over the limit";
        case VEXA_ERROR_NO_MEMORY:
            return "out of memory";
        case VEXA_ERROR_BUFFER_TOO_SMALL:
            return "output buffer too small";
        case VEXA_ERROR_ABORTED:
            return "aborted by the caller";
    }
    return "unknown status";
}

std::uint32_t vexa_version(void) {
    return (kVersionMajor << 16) | (kVersionMinor << 8) | kVersionPatch;
}

std::size_t vexa_format_bytes_per_pixel(vexa_format format) {
    switch (format) {
        case VEXA_FORMAT_RGB888:
        case VEXA_FORMAT_BGR888:
        case VEXA_FORMAT_18RGB:
            return 3;
        case VEXA_FORMAT_RGBA8888:
        case VEXA_FORMAT_BGRA8888:
            return 4;
        case VEXA_FORMAT_RGB565:
            return 2;
    }
    return 0;
}

vexa_status vexa_probe(const std::uint8_t* data, std::size_t size, vexa_info* info) {
    if ((data == nullptr && size != 0) || info == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    const HeaderCheck check = checkHeader({data, size});
    if (check.status == VEXA_OK) *info = check.info;
    return check.status;
}

std::size_t vexa_decoded_size(const vexa_info* info, vexa_format format) {
    if (info == nullptr || !formatFitsCoding(format, info->coding)) return 0;
    const std::uint64_t bytes =
        std::uint64_t{info->width} * info->height * vexa_format_bytes_per_pixel(format);
    return bytes > SIZE_MAX ? 0 : static_cast<std::size_t>(bytes);
}

vexa_decoder* vexa_decoder_new(const vexa_allocator* allocator) {
    auto* decoder = new (std::nothrow) vexa_decoder;
    if (decoder != nullptr && allocator != nullptr) {
        decoder->allocator = *allocator;
        decoder->hasAllocator = true;
    }
    return decoder;
}

void vexa_decoder_free(vexa_decoder* decoder) {
    delete decoder;
}

vexa_status vexa_decoder_set_limits(vexa_decoder* decoder, std::uint64_t max_pixels,
                                    std::uint64_t max_bytes) {
    if (decoder == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    decoder->maxPixels = max_pixels;
    decoder->maxBytes = max_bytes;
    return VEXA_OK;
}

vexa_status vexa_decode(vexa_decoder* decoder, const std::uint8_t* data, std::size_t size,
                        vexa_format format, std::uint32_t flags, std::uint8_t* out,
                        std::size_t out_size, std::ptrdiff_t stride) {
    if (decoder == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    if ((data == nullptr && size != 0) || out == nullptr) {
        fail(decoder, VEXA_ERROR_INVALID_ARGUMENT, "invalid argument: a null buffer");
        return VEXA_ERROR_INVALID_ARGUMENT;
    }
    NativeImage image;
    const vexa_status status = decodeNative(decoder, {data, size}, format, image);
    if (status != VEXA_OK) return status;
    const std::size_t rowBytes =
        std::size_t{image.info.width} * vexa_format_bytes_per_pixel(format);
    const std::size_t step =
        stride == 0 ? rowBytes : static_cast<std::size_t>(stride < 0 ? -stride : stride);
    if (step < rowBytes) {
        fail(decoder, VEXA_ERROR_INVALID_ARGUMENT,
             "invalid argument: the stride is shorter than a row");
        return VEXA_ERROR_INVALID_ARGUMENT;
    }
    const std::uint64_t needed = std::uint64_t{step} * (image.info.height - 1) + rowBytes;
    if (needed > out_size) {
        fail(decoder, VEXA_ERROR_BUFFER_TOO_SMALL,
             "output buffer too small: " + std::to_string(out_size) + " bytes, " +
                 std::to_string(needed) + " needed");
        return VEXA_ERROR_BUFFER_TOO_SMALL;
    }
    const bool replicate = (flags & VEXA_DECODE_REPLICATE_BITS) != 0;
    const std::size_t sourceRow = nativeRowBytes(image);
    for (std::uint32_t y = 0; y < image.info.height; ++y) {
        const std::uint32_t placed = stride < 0 ? image.info.height - 1 - y : y;
        convertRow(image.pixels.get() + y * sourceRow, image.wide, image.info.width, format,
                   replicate, out + std::size_t{placed} * step);
    }
    return VEXA_OK;
}

vexa_status vexa_decode_bands(vexa_decoder* decoder, const std::uint8_t* data, std::size_t size,
                              vexa_format format, std::uint32_t flags, vexa_band_callback callback,
                              void* user) {
    if (decoder == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    if ((data == nullptr && size != 0) || callback == nullptr) {
        fail(decoder, VEXA_ERROR_INVALID_ARGUMENT, "invalid argument: a null buffer or callback");
        return VEXA_ERROR_INVALID_ARGUMENT;
    }
    NativeImage image;
    const vexa_status status = decodeNative(decoder, {data, size}, format, image);
    if (status != VEXA_OK) return status;
    const bool replicate = (flags & VEXA_DECODE_REPLICATE_BITS) != 0;
    const std::size_t rowBytes =
        std::size_t{image.info.width} * vexa_format_bytes_per_pixel(format);
    std::string band(rowBytes * kBandRows, '\0');
    const std::size_t sourceRow = nativeRowBytes(image);
    for (std::uint32_t first = 0; first < image.info.height; first += kBandRows) {
        const std::uint32_t count = std::min(kBandRows, image.info.height - first);
        auto* rows = reinterpret_cast<std::uint8_t*>(band.data());
        for (std::uint32_t r = 0; r < count; ++r) {
            convertRow(image.pixels.get() + (first + r) * sourceRow, image.wide, image.info.width,
                       format, replicate, rows + r * rowBytes);
        }
        if (callback(user, first, count, rows, rowBytes) != 0) {
            fail(decoder, VEXA_ERROR_ABORTED,
                 "aborted by the caller at row " + std::to_string(first));
            return VEXA_ERROR_ABORTED;
        }
    }
    return VEXA_OK;
}

vexa_status vexa_decoder_report(const vexa_decoder* decoder, vexa_report* report) {
    if (decoder == nullptr || report == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    *report = decoder->report;
    return VEXA_OK;
}

const char* vexa_decoder_message(const vexa_decoder* decoder) {
    return decoder == nullptr ? "invalid argument: no decoder" : decoder->message.c_str();
}

}  // extern "C"
