// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/image_reader.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <array>
#include <string>

#include "encoder/encoder.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/support/png_file.h"
#include "tests/support/run_tool.h"
#include "tool/bmp_output.h"

namespace vexa::test {
namespace {

void putLE(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A BMP written the way other programs write them: info header of infoSize bytes, optional
// masks, rows padded to 4 bytes, channels at the bytes the masks name.
struct BmpLayout {
    int bitsPerPixel = 24;
    bool topDown = false;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 3> masks = {0xFF0000, 0xFF00, 0xFF};
    std::uint32_t infoSize = 40;
};

std::vector<std::uint8_t> makeBMP(const RgbImage& image, const BmpLayout& layout) {
    const std::size_t pixelBytes = layout.bitsPerPixel / 8;
    const std::size_t stride = (image.width * pixelBytes + 3) & ~std::size_t{3};
    const std::size_t masksSize = layout.compression == 3 && layout.infoSize == 40 ? 12 : 0;
    const std::size_t offset = 14 + layout.infoSize + masksSize;
    std::vector<std::uint8_t> file(offset + stride * image.height, 0);
    file[0] = 'B';
    file[1] = 'M';
    putLE(file, 2, static_cast<std::uint32_t>(file.size()), 4);
    putLE(file, 10, static_cast<std::uint32_t>(offset), 4);
    putLE(file, 14, layout.infoSize, 4);
    putLE(file, 18, static_cast<std::uint32_t>(image.width), 4);
    putLE(file, 22, static_cast<std::uint32_t>(layout.topDown ? -image.height : image.height), 4);
    putLE(file, 26, 1, 2);
    putLE(file, 28, static_cast<std::uint32_t>(layout.bitsPerPixel), 2);
    putLE(file, 30, layout.compression, 4);
    if (layout.compression == 3) {
        for (int c = 0; c < 3; ++c) putLE(file, 54 + 4 * c, layout.masks[c], 4);
    }
    for (int y = 0; y < image.height; ++y) {
        const int fileRow = layout.topDown ? y : image.height - 1 - y;
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* out = &file[offset + fileRow * stride + x * pixelBytes];
            if (layout.bitsPerPixel == 32) out[3] = 0x5A;  // alpha or filler, ignored
            for (int c = 0; c < 3; ++c) {
                const int byte = __builtin_ctz(layout.masks[c]) / 8;
                out[byte] = image.rgb[3 * (y * image.width + x) + c];
            }
        }
    }
    return file;
}

struct BmpCase {
    const char* name;
    BmpLayout layout;
};

const BmpCase kBmpCases[] = {
    {"bottomUp24", {}},
    {"topDown24", {24, true}},
    {"bottomUp32", {32}},
    {"topDown32", {32, true}},
    {"bitFields32", {32, false, 3}},
    {"bitFieldsRGBA32", {32, false, 3, {0xFF, 0xFF00, 0xFF0000}}},
    {"bitFieldsV5Header", {32, true, 3, {0xFF000000, 0xFF0000, 0xFF00}, 124}},
};

void PrintTo(const BmpCase& c, std::ostream* out) {
    *out << c.name;
}

class BmpLayouts : public ::testing::TestWithParam<BmpCase> {};

// Odd widths need row padding in 24-bit files; several rows show the row order.
TEST_P(BmpLayouts, ReadsEveryPixel) {
    for (const int width : {1, 3, 4, 5}) {
        const RgbImage image = structuredImage(width, 3, 7u + width);
        std::string error;
        const auto read = readBMP(makeBMP(image, GetParam().layout), &error);
        ASSERT_TRUE(read) << error;
        EXPECT_TRUE(samePixels(*read, image)) << "width " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpLayouts, ::testing::ValuesIn(kBmpCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ReadBMP, ReadsWhatTheConverterWrites) {
    const RgbImage image = structuredImage(7, 5, 3);
    std::vector<std::uint8_t> bgr = image.rgb;
    swapRedBlue(7, 5, bgr);
    const auto rows = flipAndPadRows(7, 5, bgr);
    std::vector<std::uint8_t> file(kBMPHeaderSize);
    setBMPHeader(7, 5, rowRemainder(7), file);
    file.insert(file.end(), rows.get(), rows.get() + paddedRowLength(7) * 5);
    const auto read = readBMP(file, nullptr);
    ASSERT_TRUE(read);
    EXPECT_TRUE(samePixels(*read, image));
}

TEST(ReadBMP, EveryTruncationFailsCleanly) {
    // The last row may lack its padding; anything shorter lacks pixels.
    const std::vector<std::uint8_t> file = makeBMP(structuredImage(3, 2, 1), {});
    const std::size_t lastPixelEnd = file.size() - 3;
    for (std::size_t size = 0; size < lastPixelEnd; ++size) {
        std::string error;
        EXPECT_FALSE(readBMP(std::span(file).first(size), &error)) << size;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(readBMP(std::span(file).first(lastPixelEnd), nullptr));
}

TEST(ReadBMP, RefusesMalformedHeaders) {
    const std::vector<std::uint8_t> valid = makeBMP(structuredImage(2, 2, 1), {32});
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int count;
    };
    const Damage damages[] = {
        {"magic", 0, 'X', 1},
        {"pixel offset past the end", 10, 0xFFFFFFF0u, 4},
        {"info header too small", 14, 12, 4},
        {"info header past the end", 14, 0x7FFFFFFF, 4},
        {"zero width", 18, 0, 4},
        {"negative width", 18, 0xFFFFFFFEu, 4},
        {"zero height", 22, 0, 4},
        {"most negative height", 22, 0x80000000u, 4},
        {"huge width in a tiny file", 18, 0x7FFFFFFF, 4},
        {"huge height in a tiny file", 22, 0x7FFFFFFF, 4},
        {"two planes", 26, 2, 2},
        {"8 bits per pixel", 28, 8, 2},
        {"16 bits per pixel", 28, 16, 2},
        {"run-length compressed", 30, 1, 4},
        {"bit fields of 3 bytes for 32 bits", 30, 3,
         4},  // masks here are pixel bytes: not whole-byte masks
    };
    for (const Damage& damage : damages) {
        std::vector<std::uint8_t> file = valid;
        putLE(file, damage.at, damage.value, damage.count);
        std::string error;
        EXPECT_FALSE(readBMP(file, &error)) << damage.what;
        EXPECT_FALSE(error.empty()) << damage.what;
    }
}

// Pixel data must start after the headers (and the bit-field masks that follow a 40-byte info
// header) and inside the file; an offset into the headers would encode them as pixels.
TEST(ReadBMP, RefusesPixelOffsetsOutsideThePixelData) {
    struct Case {
        const char* what;
        BmpLayout layout;
        std::uint32_t offset;
        const char* reason;  // null: accepted
    };
    const Case cases[] = {
        {"offset 0", {}, 0, "inside its headers"},
        {"one byte into the info header", {}, 53, "inside its headers"},
        {"into the masks", {32, false, 3}, 54, "inside its headers"},
        {"right after the masks", {32, false, 3}, 66, nullptr},
        {"past the end", {}, 0xFFFFFFF0u, "past the end of the file"},
    };
    for (const Case& c : cases) {
        const RgbImage image = structuredImage(1, 1, 3);
        std::vector<std::uint8_t> file = makeBMP(image, c.layout);
        putLE(file, 10, c.offset, 4);
        std::string error;
        const auto read = readBMP(file, &error);
        if (c.reason == nullptr) {
            ASSERT_TRUE(read) << c.what << ": " << error;
            EXPECT_TRUE(samePixels(*read, image)) << c.what;
        } else {
            EXPECT_FALSE(read) << c.what;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(ReadBMP, RefusesImagesOverThePixelLimitFromTheHeader) {
    const std::vector<std::uint8_t> file = makeBMP(structuredImage(4, 3, 3), {});
    std::string error;
    EXPECT_FALSE(readBMP(file, &error, 11));
    EXPECT_NE(error.find("size limit"), std::string::npos) << error;
    EXPECT_TRUE(readBMP(file, nullptr, 12));
}

// The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320).
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A PNG of the image in the given colour type and depth, written by libspng.
std::vector<std::uint8_t> makePNG(const RgbImage& image, std::uint8_t colourType,
                                  std::uint8_t depth, std::uint8_t interlace = 0) {
    const int channels = colourType == SPNG_COLOR_TYPE_GRAYSCALE   ? 1
                         : colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3
                                                                   : 4;
    const int bytesPerSample = depth / 8;
    std::vector<std::uint8_t> raw;
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t v = c == 3 ? 0x10 : image.rgb[i + (channels == 1 ? 0 : c)];
            for (int b = 0; b < bytesPerSample; ++b) raw.push_back(v);
        }
    }
    return encodePNG(static_cast<std::uint32_t>(image.width),
                     static_cast<std::uint32_t>(image.height), colourType, depth, interlace, raw);
}

TEST(ReadPNG, ReadsGreyRGBAndRGBADroppingAlpha) {
    const RgbImage image = structuredImage(5, 4, 11);
    RgbImage grey = image;
    for (std::size_t i = 0; i < grey.rgb.size(); i += 3)
        grey.rgb[i + 1] = grey.rgb[i + 2] = grey.rgb[i];

    const auto fromRGB = readPNG(makePNG(image, SPNG_COLOR_TYPE_TRUECOLOR, 8), nullptr);
    const auto fromRGBA = readPNG(makePNG(image, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8), nullptr);
    const auto fromGrey = readPNG(makePNG(image, SPNG_COLOR_TYPE_GRAYSCALE, 8), nullptr);
    ASSERT_TRUE(fromRGB && fromRGBA && fromGrey);
    EXPECT_TRUE(samePixels(*fromRGB, image));
    EXPECT_TRUE(samePixels(*fromRGBA, image));
    EXPECT_TRUE(samePixels(*fromGrey, grey));
}

// Interlaced files arrive pass by pass; every pixel lands where the plain file puts it, for sizes
// at which some passes are empty and for sizes with pixels in all seven.
TEST(ReadPNG, InterlacedFilesReadAsTheirPlainForm) {
    for (const auto& [width, height] : {std::pair{1, 1}, {2, 3}, {5, 1}, {13, 11}, {16, 16}}) {
        const RgbImage image = structuredImage(width, height, 4);
        for (const std::uint8_t colourType :
             {SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_GRAYSCALE}) {
            const auto plain = readPNG(makePNG(image, colourType, 8), nullptr);
            std::string error;
            const std::vector<std::uint8_t> file = makePNG(image, colourType, 8, 1);
            ASSERT_GT(file.size(), 28u);
            ASSERT_EQ(file[28], 1);  // the IHDR's interlace method
            const auto interlaced = readPNG(file, &error);
            ASSERT_TRUE(plain && interlaced) << width << "x" << height << ": " << error;
            EXPECT_TRUE(samePixels(*interlaced, *plain)) << width << "x" << height;
        }
    }
}

TEST(ReadPNG, RefusesDamagedAndOversizedFiles) {
    const std::vector<std::uint8_t> valid =
        makePNG(structuredImage(6, 6, 2), SPNG_COLOR_TYPE_TRUECOLOR, 8);
    ASSERT_FALSE(valid.empty());
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{8}, std::size_t{20}, std::size_t{40}, valid.size() - 24}) {
        EXPECT_FALSE(readPNG(std::span(valid).first(size), nullptr)) << size;
    }
    // IHDR sizes sit at offsets 16 and 20, big-endian, with a valid CRC: over 32767 is refused,
    // and 30000 x 30000 is refused when its rows run out.
    for (const std::uint32_t side : {32768u, 30000u}) {
        std::vector<std::uint8_t> file = valid;
        for (int i = 0; i < 4; ++i)
            file[16 + i] = file[20 + i] = static_cast<std::uint8_t>(side >> (24 - 8 * i));
        const std::uint32_t crc = crc32(std::span(file).subspan(12, 17));
        for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        std::string error;
        EXPECT_FALSE(readPNG(file, &error)) << side;
        EXPECT_NE(error.find(side > 32767 ? "32767" : "ends before its last row"),
                  std::string::npos)
            << error;
    }
    std::string error;
    EXPECT_FALSE(readPNG(valid, &error, 35));
    EXPECT_NE(error.find("size limit"), std::string::npos) << error;
    EXPECT_TRUE(readPNG(valid, nullptr, 36));
}

void appendChunk(std::vector<std::uint8_t>& png, const char* type,
                 const std::vector<std::uint8_t>& data) {
    for (int i = 0; i < 4; ++i)
        png.push_back(static_cast<std::uint8_t>(data.size() >> (24 - 8 * i)));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const std::uint32_t crc = crc32(std::span(png).subspan(typeAt));
    for (int i = 0; i < 4; ++i) png.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
}

// 68 bytes: an 8-bit grey PNG of 32767 x 8700 whose one complete deflate stream holds 3 bytes.
std::vector<std::uint8_t> hugeClaimTinyData() {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    appendChunk(png, "IHDR", {0, 0, 0x7F, 0xFF, 0, 0, 0x21, 0xFC, 8, 0, 0, 0, 0});
    appendChunk(png, "IDAT", {0x78, 0xDA, 0x63, 0x60, 0x60, 0, 0, 0, 0x03, 0, 0x01});
    appendChunk(png, "IEND", {});
    return png;
}

// A file that claims 1.1 GB of pixels and holds three bytes of them is refused for its missing
// rows, having allocated only the rows it filled: VexaEncode says so under an address space limit
// of 256 MiB that a buffer for the claimed sizes would break. (Sanitizer builds reserve far more
// address space than that, so there it runs without the limit.)
TEST(ReadPNG, FileClaimingHugeSizesIsRefusedWithinTheMemoryOfItsRows) {
    const std::vector<std::uint8_t> png = hugeClaimTinyData();
    ASSERT_EQ(png.size(), 68u);
    std::string error;
    EXPECT_FALSE(readPNG(png, &error));
    EXPECT_EQ(error, "PNG data ends before its last row");

    ScratchDir dir;
    writeBytes(dir / "huge.png", png);
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 262144;";
#endif
#else
    const std::string limit = "ulimit -v 262144;";
#endif
    const ToolRun run = runTool(dir.path(), VEXA_ENCODE_PATH, {"huge.png", "out.vxi"}, limit);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "VexaEncode: cannot read 'huge.png': PNG data ends before its last row\n");
}

// A grey PNG of width x height pixels, all 0 but for one pixel at full intensity in every 64th
// row, written a row at a time so that no whole image is ever held.
std::vector<std::uint8_t> markedGreyPNG(std::uint32_t width, std::uint32_t height,
                                        std::uint8_t depth) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    // Rows of zeros need no filter, and trying each filter on every row takes most of the time.
    spng_set_option(context, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    spng_ihdr header{width, height, depth, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, 0};
    spng_set_ihdr(context, &header);
    const std::size_t rowBytes = (std::size_t{width} * depth + 7) / 8;
    std::vector<std::uint8_t> row(rowBytes);
    int result = spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                                   SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    for (std::uint32_t y = 0; result == 0 && y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        if (y % 64 == 0) {
            const std::size_t x = (std::size_t{y} / 64 * 7919) % width;
            if (depth == 1) {
                row[x / 8] = static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else {
                row[x] = 0xFF;
            }
        }
        result = spng_encode_row(context, row.data(), row.size());
    }
    if (result != SPNG_EOI) {
        spng_ctx_free(context);
        return {};
    }
    return takeEncodedPNG(context);
}

// Valid files that inflate over a thousandfold (a flat 1-bit grey PNG of 20000 x 20000 in 48 KB,
// an 8-bit one of 24000 x 24000 in 560 KB) are read whole. The rows go through decodePNGRows,
// which readPNG builds the image from, into one row of storage: their 1.2 and 1.7 GB of pixels
// are never held at once.
TEST(ReadPNG, HighlyCompressedValidFilesAreReadToTheirLastRow) {
    struct Case {
        std::uint32_t side;
        std::uint8_t depth;
    };
    for (const Case c : {Case{20000, 1}, Case{24000, 8}}) {
        const std::vector<std::uint8_t> png = markedGreyPNG(c.side, c.side, c.depth);
        ASSERT_FALSE(png.empty());
        std::vector<std::uint8_t> row(3 * std::size_t{c.side});
        std::size_t rowsDecoded = 0;
        std::size_t wrongRows = 0;
        const auto checkRow = [&](std::size_t y) {
            std::size_t lit = c.side;  // none
            if (y % 64 == 0) lit = (y / 64 * 7919) % c.side;
            for (std::size_t x = 0; x < c.side; ++x) {
                const std::uint8_t expected = x == lit ? 0xFF : 0;
                if (row[3 * x] != expected || row[3 * x + 1] != expected ||
                    row[3 * x + 2] != expected) {
                    ++wrongRows;
                    return;
                }
            }
        };
        int width = 0;
        int height = 0;
        std::string error;
        const bool read = decodePNGRows(
            png, &error, kNoPixelLimit,
            [&](int w, int h) {
                width = w;
                height = h;
            },
            [&](std::size_t y) {
                if (rowsDecoded > 0) checkRow(rowsDecoded - 1);
                EXPECT_EQ(y, rowsDecoded);
                ++rowsDecoded;
                return std::span(row);
            });
        EXPECT_TRUE(read) << c.side << ": " << error;
        checkRow(rowsDecoded - 1);
        EXPECT_EQ(width, static_cast<int>(c.side));
        EXPECT_EQ(height, static_cast<int>(c.side));
        EXPECT_EQ(rowsDecoded, c.side);
        EXPECT_EQ(wrongRows, 0u) << c.side;
    }
}

TEST(ReadImageFile, DispatchesOnContentNotName) {
    ScratchDir dir;
    const RgbImage image = structuredImage(3, 3, 5);
    writeBytes(dir / "picture.png", makeBMP(image, {}));
    writeBytes(dir / "picture.bmp", makePNG(image, SPNG_COLOR_TYPE_TRUECOLOR, 8));
    writeBytes(dir / "text.bmp", {'h', 'e', 'l', 'l', 'o'});
    for (const char* name : {"picture.png", "picture.bmp"}) {
        const auto read = readImageFile((dir / name).string(), nullptr);
        ASSERT_TRUE(read) << name;
        EXPECT_TRUE(samePixels(*read, image)) << name;
    }
    std::string error;
    EXPECT_FALSE(readImageFile((dir / "text.bmp").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(readImageFile((dir / "absent.png").string(), &error));
    EXPECT_FALSE(readImageFile(dir.path().string(), &error));
}

}  // namespace
}  // namespace vexa::test
