#include "encoder/image_reader.h"

#include <spng.h>

#include <algorithm>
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

// Column of the first pixel of each pass of an interlaced PNG, and the step to the next.
constexpr std::array<std::uint32_t, 7> kPassFirstColumn = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<std::uint32_t, 7> kPassColumnStep = {8, 8, 4, 4, 2, 2, 1};

bool failRows(std::string* error, const char* reason) {
    if (error != nullptr) *error = reason;
    return false;
}

const char* rowFailure(int spngError) {
    switch (spngError) {
        case SPNG_EOF:
        case SPNG_EIDAT_TOO_SHORT:
            return "PNG data ends before its last row";
        default:
            return "malformed PNG data";
    }
}

// Width 0 for a pass with no pixels in this row width.
struct PassColumns {
    std::size_t first = 0;
    std::size_t step = 1;
    std::size_t count = 0;
};

PassColumns passColumns(const spng_ihdr& header, int pass) {
    if (header.interlace_method == SPNG_INTERLACE_NONE) return {0, 1, header.width};
    const auto index = static_cast<std::size_t>(pass);
    const std::size_t first = kPassFirstColumn[index];
    const std::size_t step = kPassColumnStep[index];
    const std::size_t count = header.width > first ? (header.width - first + step - 1) / step : 0;
    return {first, step, count};
}

// Stores the pixels of one decoded row (or pass row) of G8 or RGBA8 samples at their columns of
// an RGB888 image row.
void placeRow(std::span<const std::uint8_t> decoded, std::size_t samples,
              const PassColumns& columns, std::span<std::uint8_t> imageRow) {
    std::uint8_t* out = imageRow.data() + 3 * columns.first;
    const std::uint8_t* in = decoded.data();
    for (std::size_t i = 0; i < columns.count; ++i, out += 3 * columns.step, in += samples) {
        if (samples == 1) {
            out[0] = out[1] = out[2] = in[0];
        } else {
            std::memcpy(out, in, 3);
        }
    }
}

}  // namespace

std::optional<RgbImage> readBMP(std::span<const std::uint8_t> file, std::string* error,
                                std::size_t maxPixels) {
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
    std::size_t headersEnd = kBMPFileHeaderSize + infoSize;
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
        if (infoSize == kBMPInfoHeaderSize) {
            headersEnd += compression == kCompressionBitFields ? 12 : 16;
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
    // Pixels that start inside the headers would encode the headers' bytes as an image.
    if (pixelOffset < headersEnd) return fail(error, "BMP pixel data offset inside its headers");
    if (pixelOffset > file.size()) {
        return fail(error, "BMP pixel data offset past the end of the file");
    }

    // Rows are padded to 4 bytes; the last row's padding may be missing from the file.
    const auto rowBytes = checkedProduct(columns, pixelBytes);
    if (!rowBytes || *rowBytes > std::numeric_limits<std::size_t>::max() - 3) {
        return fail(error, "BMP sizes out of range");
    }
    const std::size_t stride = (*rowBytes + 3) & ~std::size_t{3};
    const auto before = checkedProduct(stride, rows - 1);
    if (!before || *before > file.size() - pixelOffset ||
        *rowBytes > file.size() - pixelOffset - *before) {
        return fail(error, "BMP file shorter than its pixels");
    }
    if (columns > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        rows > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return fail(error, "BMP sizes out of range");
    }
    if (columns * rows > maxPixels) return fail(error, "BMP sizes over the size limit");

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

bool decodePNGRows(std::span<const std::uint8_t> file, std::string* error, std::size_t maxPixels,
                   const std::function<void(int width, int height)>& sizes,
                   const std::function<std::span<std::uint8_t>(std::size_t y)>& rowStorage) {
    if (file.size() < kPNGSignature.size() ||
        std::memcmp(file.data(), kPNGSignature.data(), kPNGSignature.size()) != 0) {
        return failRows(error, "not a PNG file");
    }
    const std::unique_ptr<spng_ctx, SpngContextDeleter> context(spng_ctx_new(0));
    if (!context) return failRows(error, "out of memory");
    spng_set_image_limits(context.get(), kMaxImageSide, kMaxImageSide);
    spng_set_chunk_limits(context.get(), 1u << 24, 1u << 26);
    if (spng_set_png_buffer(context.get(), file.data(), file.size()) != 0) {
        return failRows(error, "malformed PNG file");
    }
    spng_ihdr header{};
    if (spng_get_ihdr(context.get(), &header) != 0) {
        return failRows(error, "malformed PNG header, or sizes over 32767");
    }
    if (std::size_t{header.width} * header.height > maxPixels) {
        return failRows(error, "PNG sizes over the size limit");
    }
    // RGBA8 is the output format that every colour type and depth converts to; grey of up to 8
    // bits converts to G8 several times faster. Progressive decoding takes a row at a time, so
    // nothing is allocated for rows the file does not hold.
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE && header.bit_depth <= 8;
    const std::size_t samples = grey ? 1 : 4;
    if (spng_decode_image(context.get(), nullptr, 0, grey ? SPNG_FMT_G8 : SPNG_FMT_RGBA8,
                          SPNG_DECODE_PROGRESSIVE) != 0) {
        return failRows(error, "malformed PNG data");
    }
    sizes(static_cast<int>(header.width), static_cast<int>(header.height));
    std::vector<std::uint8_t> decoded(samples * std::size_t{header.width});
    int result = 0;
    while (result == 0) {
        spng_row_info row{};
        result = spng_get_row_info(context.get(), &row);
        if (result != 0) break;
        // The last row comes with SPNG_EOI.
        result = spng_decode_scanline(context.get(), decoded.data(), decoded.size());
        if (result != 0 && result != SPNG_EOI) break;
        placeRow(decoded, samples, passColumns(header, row.pass), rowStorage(row.row_num));
    }
    if (result != SPNG_EOI) return failRows(error, rowFailure(result));
    return true;
}

std::optional<RgbImage> readPNG(std::span<const std::uint8_t> file, std::string* error,
                                std::size_t maxPixels) {
    RgbImage image;
    std::size_t rowBytes = 0;
    std::size_t imageBytes = 0;
    const auto sizes = [&](int width, int height) {
        image.width = width;
        image.height = height;
        rowBytes = 3 * static_cast<std::size_t>(width);
        imageBytes = rowBytes * static_cast<std::size_t>(height);
    };
    // The image grows to the rows decoded so far, its capacity doubling up to the whole image.
    const auto rowStorage = [&](std::size_t y) {
        const std::size_t end = (y + 1) * rowBytes;
        if (end > image.rgb.size()) {
            if (end > image.rgb.capacity()) {
                image.rgb.reserve(std::min(imageBytes, std::max(end, 2 * image.rgb.capacity())));
            }
            image.rgb.resize(end);
        }
        return std::span<std::uint8_t>(image.rgb).subspan(y * rowBytes, rowBytes);
    };
    if (!decodePNGRows(file, error, maxPixels, sizes, rowStorage)) return std::nullopt;
    image.rgb.resize(imageBytes);
    return image;
}

std::optional<RgbImage> readImageFile(const std::string& path, std::string* error,
                                      std::size_t maxPixels) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return fail(error, "no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open the file");
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (in.bad()) return fail(error, "cannot read the file");
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return readBMP(bytes, error, maxPixels);
    if (bytes.size() >= kPNGSignature.size() &&
        std::memcmp(bytes.data(), kPNGSignature.data(), kPNGSignature.size()) == 0) {
        return readPNG(bytes, error, maxPixels);
    }
    return fail(error, "neither a PNG nor a BMP file");
}

}  // namespace vexa
