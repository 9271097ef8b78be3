#include "encoder/image_reader.h"

#include <spng.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "decoder/memory.h"

namespace vexa {
namespace {

std::optional<RgbImage> fail(std::string* error, const char* reason) {
    if (error != nullptr) *error = reason;
    return std::nullopt;
}

std::uint32_t loadLE(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

constexpr std::size_t kBMPFileHeaderSize = 14;
constexpr std::size_t kBMPInfoHeaderSize = 40;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::uint32_t kCompressionAlphaBitFields = 6;

// Byte of a 32-bit pixel that a channel mask selects, or -1 for a mask that is not one whole byte.
int maskByte(std::uint32_t mask) {
    for (int byte = 0; byte < 4; ++byte) {
        if (mask == 0xFFu << (8 * byte)) return byte;
    }
    return -1;
}

constexpr std::array<std::uint8_t, 8> kPNGSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct SpngContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Deflate expands at most about 1032 to 1, so a PNG can only hold this many decoded bytes per
// file byte; more than that is a lie about the size, found before allocating for it.
constexpr std::size_t kMaxInflateRatio = 1100;
constexpr std::size_t kInflateSlack = std::size_t{1} << 20;

}  // namespace

std::optional<RgbImage> readBMP(std::span<const std::uint8_t> file, std::string* error) {
    if (file.size() < kBMPFileHeaderSize + kBMPInfoHeaderSize || file[0] != 'B' || file[1] != 'M') {
        return fail(error, "not a BMP file, or too short for its headers");
    }
    const std::uint32_t pixelOffset = loadLE(file, 10, 4);
    const std::uint32_t infoSize = loadLE(file, 14, 4);
    if (infoSize < kBMPInfoHeaderSize || infoSize > file.size() - kBMPFileHeaderSize) {
        return fail(error, "unsupported BMP header");
    }
    const auto width = static_cast<std::int32_t>(loadLE(file, 18, 4));
    const auto signedHeight = static_cast<std::int32_t>(loadLE(file, 22, 4));
    const std::uint32_t planes = loadLE(file, 26, 2);
    const std::uint32_t bitsPerPixel = loadLE(file, 28, 2);
    const std::uint32_t compression = loadLE(file, 30, 4);
    if (planes != 1 || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return fail(error, "only 24-bit and 32-bit BMP files are supported");
    }
    // Byte of red, green and blue within a pixel: BGR(X) unless bit fields say otherwise.
    std::array<int, 3> channelByte = {2, 1, 0};
    if (compression == kCompressionBitFields || compression == kCompressionAlphaBitFields) {
        // The masks follow a 40-byte header, or lie inside a longer one.
        const std::size_t masksAt = kBMPFileHeaderSize + kBMPInfoHeaderSize;
        if (bitsPerPixel != 32 || file.size() < masksAt + 12) {
            return fail(error, "unsupported BMP bit fields");
        }
        for (std::size_t c = 0; c < 3; ++c) {
            channelByte[c] = maskByte(loadLE(file, masksAt + 4 * c, 4));
            if (channelByte[c] < 0) return fail(error, "unsupported BMP bit fields");
        }
    } else if (compression != kCompressionNone) {
        return fail(error, "compressed BMP files are not supported");
    }
    // INT32_MIN has no positive counterpart; no image that large is readable anyway.
    if (width <= 0 || signedHeight == 0 ||
        signedHeight == std::numeric_limits<std::int32_t>::min()) {
        return fail(error, "BMP sizes out of range");
    }
    const bool topDown = signedHeight < 0;
    const auto rows = static_cast<std::size_t>(topDown ? -signedHeight : signedHeight);
    const auto columns = static_cast<std::size_t>(width);
    const std::size_t pixelBytes = bitsPerPixel / 8;

    // Rows are padded to 4 bytes; the last row's padding may be missing from the file.
    const auto rowBytes = checkedProduct(columns, pixelBytes);
    if (!rowBytes || *rowBytes > std::numeric_limits<std::size_t>::max() - 3) {
        return fail(error, "BMP sizes out of range");
    }
    const std::size_t stride = (*rowBytes + 3) & ~std::size_t{3};
    const auto before = checkedProduct(stride, rows - 1);
    if (pixelOffset > file.size() || !before || *before > file.size() - pixelOffset ||
        *rowBytes > file.size() - pixelOffset - *before) {
        return fail(error, "BMP file shorter than its pixels");
    }
    if (columns > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        rows > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return fail(error, "BMP sizes out of range");
    }

    // The pixels lie inside the file, so this allocation is no larger than the file.
    RgbImage image;
    image.width = static_cast<int>(columns);
    image.height = static_cast<int>(rows);
    image.rgb.resize(3 * columns * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t fileRow = topDown ? y : rows - 1 - y;
        const std::uint8_t* in = file.data() + pixelOffset + fileRow * stride;
        std::uint8_t* out = image.rgb.data() + 3 * columns * y;
        for (std::size_t x = 0; x < columns; ++x, in += pixelBytes, out += 3) {
            for (std::size_t c = 0; c < 3; ++c) out[c] = in[channelByte[c]];
        }
    }
    return image;
}

std::optional<RgbImage> readPNG(std::span<const std::uint8_t> file, std::string* error) {
    if (file.size() < kPNGSignature.size() ||
        std::memcmp(file.data(), kPNGSignature.data(), kPNGSignature.size()) != 0) {
        return fail(error, "not a PNG file");
    }
    const std::unique_ptr<spng_ctx, SpngContextDeleter> context(spng_ctx_new(0));
    if (!context) return fail(error, "out of memory");
    spng_set_image_limits(context.get(), kMaxImageSide, kMaxImageSide);
    spng_set_chunk_limits(context.get(), 1u << 24, 1u << 26);
    if (spng_set_png_buffer(context.get(), file.data(), file.size()) != 0) {
        return fail(error, "malformed PNG file");
    }
    spng_ihdr header{};
    if (spng_get_ihdr(context.get(), &header) != 0) {
        return fail(error, "malformed PNG header, or sizes over 32767");
    }
    // RGBA8 is the output format that every colour type and depth converts to.
    std::size_t decodedSize = 0;
    if (spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &decodedSize) != 0) {
        return fail(error, "malformed PNG header");
    }
    if (decodedSize / kMaxInflateRatio > file.size() + kInflateSlack) {
        return fail(error, "PNG file too short for its sizes");
    }
    std::vector<std::uint8_t> rgba(decodedSize);
    if (spng_decode_image(context.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0) != 0) {
        return fail(error, "malformed PNG data");
    }
    RgbImage image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    const std::size_t count = rgba.size() / 4;
    image.rgb.resize(3 * count);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(&image.rgb[3 * i], &rgba[4 * i], 3);
    return image;
}

std::optional<RgbImage> readImageFile(const std::string& path, std::string* error) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return fail(error, "no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open the file");
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (in.bad()) return fail(error, "cannot read the file");
    return readImage(bytes, error);
}

std::optional<RgbImage> readImage(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return readBMP(bytes, error);
    if (bytes.size() >= kPNGSignature.size() &&
        std::memcmp(bytes.data(), kPNGSignature.data(), kPNGSignature.size()) == 0) {
        return readPNG(bytes, error);
    }
    return fail(error, "neither a PNG nor a BMP file");
}

}  // namespace vexa
