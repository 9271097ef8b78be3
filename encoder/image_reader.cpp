// SPDX-License-Identifier: BSD-2-Clause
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

// Where the pixels of each pass of an interlaced PNG lie: the first row and column, and the steps
// to the next.
struct Pass {
    std::size_t firstRow;
    std::size_t firstColumn;
    std::size_t rowStep;
    std::size_t columnStep;
};
constexpr std::array<Pass, 7> kPasses = {{
    {0, 0, 8, 8},
    {0, 4, 8, 8},
    {4, 0, 8, 4},
    {0, 2, 4, 4},
    {2, 0, 4, 2},
    {0, 1, 2, 2},
    {1, 0, 2, 1},
}};

std::size_t stepsFrom(std::size_t first, std::size_t step, std::size_t size) {
    return size > first ? (size - first + step - 1) / step : 0;
}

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

// Makes bytes end bytes long, its capacity doubling as it grows but never past full, the size it
// will have once complete: memory follows what has arrived without ending up twice the image.
// Each doubling briefly holds the old buffer beside the new, half the image at the last step, so
// once an eighth of the image has arrived the whole of it is taken at once.
void growTo(std::vector<std::uint8_t>& bytes, std::size_t end, std::size_t full) {
    if (end <= bytes.size()) return;
    if (end > bytes.capacity()) {
        const std::size_t doubled = std::max(end, 2 * bytes.capacity());
        bytes.reserve(doubled >= full / 8 ? full : doubled);
    }
    bytes.resize(end);
}

// Stores count decoded pixels of G8 or RGBA8 samples as RGB888, step pixels apart.
void storeRGB(const std::uint8_t* in, std::size_t samples, std::size_t count, std::uint8_t* out,
              std::size_t step) {
    for (std::size_t i = 0; i < count; ++i, out += 3 * step, in += samples) {
        if (samples == 1) {
            out[0] = out[1] = out[2] = in[0];
        } else {
            std::memcpy(out, in, 3);
        }
    }
}

// The rows of an interlaced PNG arrive pass by pass, each pass a small image of its own, and only
// the last passes reach every row. They are kept as they arrive, as RGB888 per pass, and placed
// into image rows once all are in, so memory follows the data here too.
class InterlacedRows {
  public:
    InterlacedRows(std::size_t width, std::size_t height) : width_(width), height_(height) {}

    void add(int pass, std::span<const std::uint8_t> decoded, std::size_t samples) {
        const Pass& where = kPasses[static_cast<std::size_t>(pass)];
        const std::size_t columns = stepsFrom(where.firstColumn, where.columnStep, width_);
        const std::size_t rows = stepsFrom(where.firstRow, where.rowStep, height_);
        std::vector<std::uint8_t>& bytes = passes_[static_cast<std::size_t>(pass)];
        const std::size_t at = bytes.size();
        growTo(bytes, at + 3 * columns, 3 * columns * rows);
        storeRGB(decoded.data(), samples, columns, bytes.data() + at, 1);
    }

    void placeRow(std::size_t y, std::span<std::uint8_t> imageRow) const {
        for (std::size_t p = 0; p < kPasses.size(); ++p) {
            const Pass& where = kPasses[p];
            if (y < where.firstRow || (y - where.firstRow) % where.rowStep != 0) continue;
            const std::size_t columns = stepsFrom(where.firstColumn, where.columnStep, width_);
            const std::size_t row = (y - where.firstRow) / where.rowStep;
            const std::uint8_t* in = passes_[p].data() + 3 * columns * row;
            std::uint8_t* out = imageRow.data() + 3 * where.firstColumn;
            for (std::size_t i = 0; i < columns; ++i, in += 3, out += 3 * where.columnStep) {
                std::memcpy(out, in, 3);
            }
        }
    }

  private:
    std::size_t width_;
    std::size_t height_;
    std::array<std::vector<std::uint8_t>, kPasses.size()> passes_;
};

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
    const std::size_t width = header.width;
    const std::size_t height = header.height;
    if (width * height > maxPixels) return failRows(error, "PNG sizes over the size limit");
    // RGBA8 is the output format that every colour type and depth converts to; grey of up to 8
    // bits converts to G8 several times faster. Progressive decoding takes a row at a time, so
    // nothing is allocated for rows the file does not hold.
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE && header.bit_depth <= 8;
    const std::size_t samples = grey ? 1 : 4;
    if (spng_decode_image(context.get(), nullptr, 0, grey ? SPNG_FMT_G8 : SPNG_FMT_RGBA8,
                          SPNG_DECODE_PROGRESSIVE) != 0) {
        return failRows(error, "malformed PNG data");
    }
    const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    if (!interlaced) sizes(static_cast<int>(width), static_cast<int>(height));
    InterlacedRows passes(width, height);
    std::vector<std::uint8_t> decoded(samples * width);
    int result = 0;
    while (result == 0) {
        spng_row_info row{};
        result = spng_get_row_info(context.get(), &row);
        if (result != 0) break;
        // The last row comes with SPNG_EOI.
        result = spng_decode_scanline(context.get(), decoded.data(), decoded.size());
        if (result != 0 && result != SPNG_EOI) break;
        if (interlaced) {
            passes.add(row.pass, decoded, samples);
        } else {
            storeRGB(decoded.data(), samples, width, rowStorage(row.row_num).data(), 1);
        }
    }
    if (result != SPNG_EOI) return failRows(error, rowFailure(result));
    if (interlaced) {
        sizes(static_cast<int>(width), static_cast<int>(height));
        for (std::size_t y = 0; y < height; ++y) passes.placeRow(y, rowStorage(y));
    }
    return true;
}

std::optional<RgbImage> readPNG(std::span<const std::uint8_t> file, std::string* error,
                                std::size_t maxPixels) {
    RgbImage image;
    std::size_t rowBytes = 0;
    const auto sizes = [&](int width, int height) {
        image.width = width;
        image.height = height;
        rowBytes = 3 * static_cast<std::size_t>(width);
    };
    const auto rowStorage = [&](std::size_t y) {
        growTo(image.rgb, (y + 1) * rowBytes, rowBytes * static_cast<std::size_t>(image.height));
        return std::span<std::uint8_t>(image.rgb).subspan(y * rowBytes, rowBytes);
    };
    if (!decodePNGRows(file, error, maxPixels, sizes, rowStorage)) return std::nullopt;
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
    return readImage(bytes, error, maxPixels);
}

std::optional<RgbImage> readImage(std::span<const std::uint8_t> bytes, std::string* error,
                                  std::size_t maxPixels) {
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        return readBMP(bytes, error, maxPixels);
    }
    if (bytes.size() >= kPNGSignature.size() &&
        std::memcmp(bytes.data(), kPNGSignature.data(), kPNGSignature.size()) == 0) {
        return readPNG(bytes, error, maxPixels);
    }
    return fail(error, "neither a PNG nor a BMP file");
}

}  // namespace vexa
