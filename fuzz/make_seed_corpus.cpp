// SPDX-License-Identifier: BSD-2-Clause
// Writes the seed corpora of the fuzz targets: the worked examples of the format, written out bit
// by bit, and small images of every coding made by the encoder. Run it from the repository root
// after a format or encoder change and commit what it writes:
//   build/release/fuzz/make_seed_corpus fuzz/corpus
// Every lossless file ends in a byte that holds a used bit (the truncation sweep relies on that).
#include <spng.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "encoder/encoder.h"
#include "tests/support/png_file.h"
#include "tests/support/test_files.h"
#include "tool/bmp_output.h"

namespace vexa {
namespace {

using test::bits;
using test::Bytes;
using test::header16;
using test::header18;
using test::vexaFile;

void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

ImageHeader lossy(int width, int height, std::uint8_t qp) {
    return header16(width, height, qp, 0, 1);
}

void writeWorkedExamples(const std::filesystem::path& dir) {
    // Lossless 16-bit, 4 x 4: an escape, a class-0 and a class-1 delta, then repeats.
    const Bytes stream4x4 = {0x1C, 0x18, 0xBF, 0xFF};
    const Bytes escape4x4 = {0x34, 0x12};
    write(dir / "example-lossless16-4x4-table-a.vxi",
          vexaFile(header16(4, 4, 0, 20), {stream4x4, escape4x4}));
    write(dir / "example-lossless16-4x4-table-b.vxi",
          vexaFile(header16(4, 4, 2, 20), {stream4x4, escape4x4}));
    // Lossless 16-bit, 5 x 5: a full block, a right-edge, a bottom-edge and a corner region.
    write(dir / "example-lossless16-5x5-edges.vxi",
          vexaFile(header16(5, 5, 0, 22), {{0x1F, 0xBF, 0x7E, 0xFF, 0x7C, 0x04},
                                           {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44}}));
    // Lossy: three empty lists; lists with escapes at qp 28; modes in the second block row.
    write(dir / "example-lossy-4x4-empty.vxi", vexaFile(lossy(4, 4, 24), {bits("111")}));
    write(
        dir / "example-lossy-4x4-qp28-escapes.vxi",
        vexaFile(lossy(4, 4, 28), {bits("1 001 0000 1 01011 0000101 0011 01010 0000010 0000 1")}));
    write(dir / "example-lossy-8x8-modes.vxi",
          vexaFile(lossy(8, 8, 24), {bits("111 111 101 111 011 001 1111 1 1 1")}));
    // Lossless 18-bit: a 4 x 4 block with an inline escape, and a 2 x 2 corner region.
    write(dir / "example-lossless18-4x4.vxi",
          vexaFile(header18(4, 4), {{0x1C, 0xA5, 0x1E, 0x06, 0x23, 0xFF, 0xC0}}));
    write(dir / "example-lossless18-2x2-corner.vxi",
          vexaFile(header18(2, 2), {{0x1F, 0xFF, 0xFF, 0xC0}}));
}

// Smooth ramps with a little hash noise: runs of equal pixels, small deltas and escapes.
RgbImage testImage(int width, int height) {
    RgbImage image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned noise =
                (static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u) >> 7;
            const bool plain = noise % 5 != 0;
            image.rgb.push_back(static_cast<std::uint8_t>(plain ? 16 * x : noise));
            image.rgb.push_back(static_cast<std::uint8_t>(plain ? 20 * y : noise >> 8));
            image.rgb.push_back(static_cast<std::uint8_t>(plain ? 8 * (x + y) : noise >> 16));
        }
    }
    return image;
}

struct SeedSize {
    int width;
    int height;
};

// Odd and aligned sides, every remainder, and the single pixel.
constexpr SeedSize kSeedSizes[] = {{1, 1}, {3, 5}, {4, 4}, {8, 8}, {13, 7}, {6, 17}, {16, 12}};

struct Coding {
    const char* name;
    EncodeOptions options;
};

const Coding kCodings[] = {
    {"lossless16-a", {EncodeMode::kLossless16, 24, TableChoice::kA}},
    {"lossless16-b", {EncodeMode::kLossless16, 24, TableChoice::kB}},
    {"lossless18", {EncodeMode::kLossless18, 24, TableChoice::kAutomatic}},
    {"lossy-qp0", {EncodeMode::kLossy, 0, TableChoice::kAutomatic}},
    {"lossy-qp24", {EncodeMode::kLossy, 24, TableChoice::kAutomatic}},
    {"lossy-qp51", {EncodeMode::kLossy, 51, TableChoice::kAutomatic}},
};

void writeEncoderImages(const std::filesystem::path& root) {
    for (const Coding& coding : kCodings) {
        for (const SeedSize size : kSeedSizes) {
            const Bytes file = encodeImage(testImage(size.width, size.height), coding.options);
            if (file.empty()) {
                std::printf("the encoder does not make %s images\n", coding.name);
                break;
            }
            const std::string name = std::string("encoder-") + coding.name + "-" +
                                     std::to_string(size.width) + "x" +
                                     std::to_string(size.height) + ".vxi";
            write(root / "decode" / name, file);
            write(root / "round_trip" / name, file);
        }
    }
}

// BMP headers as other tools write them: the converter's own 24-bit bottom-up rows, 32-bit BGRX
// top-down, and 32-bit with bit fields that put the channels in other bytes.
Bytes bmpFile(const RgbImage& image, int bitsPerPixel, bool topDown, bool bitFields) {
    const std::size_t pixelBytes = static_cast<std::size_t>(bitsPerPixel / 8);
    const std::size_t stride = (pixelBytes * static_cast<std::size_t>(image.width) + 3) / 4 * 4;
    const std::size_t headerSize = bitFields ? 54 + 12 : 54;
    Bytes file(headerSize + stride * static_cast<std::size_t>(image.height), 0);
    const auto put = [&file](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size()), 4);
    put(10, static_cast<std::uint32_t>(headerSize), 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(image.width), 4);
    put(22, static_cast<std::uint32_t>(topDown ? -image.height : image.height), 4);
    put(26, 1, 2);
    put(28, static_cast<std::uint32_t>(bitsPerPixel), 2);
    put(30, bitFields ? 3 : 0, 4);
    // Bit fields: red in byte 0, green in byte 1, blue in byte 2.
    std::array<std::size_t, 3> channelByte = {2, 1, 0};
    if (bitFields) {
        put(54, 0x000000FF, 4);
        put(58, 0x0000FF00, 4);
        put(62, 0x00FF0000, 4);
        channelByte = {0, 1, 2};
    }
    for (int y = 0; y < image.height; ++y) {
        const int fileRow = topDown ? y : image.height - 1 - y;
        for (int x = 0; x < image.width; ++x) {
            const std::size_t at = headerSize + static_cast<std::size_t>(fileRow) * stride +
                                   static_cast<std::size_t>(x) * pixelBytes;
            const std::size_t from = 3 * (static_cast<std::size_t>(y) * image.width + x);
            for (std::size_t c = 0; c < 3; ++c) file[at + channelByte[c]] = image.rgb[from + c];
        }
    }
    return file;
}

void writeBMPFiles(const std::filesystem::path& dir) {
    write(dir / "bmp24-bottom-up-5x3.bmp", bmpFile(testImage(5, 3), 24, false, false));
    write(dir / "bmp24-bottom-up-4x4.bmp", bmpFile(testImage(4, 4), 24, false, false));
    write(dir / "bmp24-top-down-7x2.bmp", bmpFile(testImage(7, 2), 24, true, false));
    write(dir / "bmp32-bottom-up-3x3.bmp", bmpFile(testImage(3, 3), 32, false, false));
    write(dir / "bmp32-top-down-bit-fields-6x5.bmp", bmpFile(testImage(6, 5), 32, true, true));
}

// A PNG of the image through libspng's encoder: grey takes the red channel, alpha is constant,
// 16-bit samples repeat their byte, 1-bit grey thresholds at 128.
Bytes pngFile(const RgbImage& image, std::uint8_t colourType, std::uint8_t depth,
              std::uint8_t interlace) {
    const int channels = colourType == SPNG_COLOR_TYPE_GRAYSCALE   ? 1
                         : colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3
                                                                   : 4;
    Bytes raw;
    int bitsUsed = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::size_t at = 3 * (static_cast<std::size_t>(y) * image.width + x);
            for (int c = 0; c < channels; ++c) {
                const std::uint8_t v = c == 3 ? 0xC0 : image.rgb[at + (channels == 1 ? 0 : c)];
                if (depth == 1) {
                    if (bitsUsed % 8 == 0) raw.push_back(0);
                    if (v >= 128) raw.back() |= static_cast<std::uint8_t>(0x80 >> (bitsUsed % 8));
                    ++bitsUsed;
                } else {
                    for (int b = 0; b < depth / 8; ++b) raw.push_back(v);
                }
            }
        }
        bitsUsed = 0;  // rows start on a byte
    }
    return test::encodePNG(static_cast<std::uint32_t>(image.width),
                           static_cast<std::uint32_t>(image.height), colourType, depth, interlace,
                           raw);
}

// 68 bytes claiming 32767 x 8700 grey pixels, with one complete deflate stream of 3 bytes: the
// file that once made the reader fill 1.1 GB. Chunk CRCs are precomputed.
const Bytes kHugeClaimTinyData = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x21, 0xFC, 0x08, 0x00, 0x00, 0x00,
    0x00, 0x99, 0xE7, 0xB9, 0xA5, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xDA, 0x63, 0x60, 0x60, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x2B, 0x09, 0x4D, 0x84,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

void writePNGFiles(const std::filesystem::path& dir) {
    write(dir / "png-rgb8-5x3.png", pngFile(testImage(5, 3), SPNG_COLOR_TYPE_TRUECOLOR, 8, 0));
    write(dir / "png-rgba16-6x5.png",
          pngFile(testImage(6, 5), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, 0));
    write(dir / "png-grey8-13x7-interlaced.png",
          pngFile(testImage(13, 7), SPNG_COLOR_TYPE_GRAYSCALE, 8, 1));
    write(dir / "png-grey1-17x9.png", pngFile(testImage(17, 9), SPNG_COLOR_TYPE_GRAYSCALE, 1, 0));
    write(dir / "png-rgb8-9x9-interlaced.png",
          pngFile(testImage(9, 9), SPNG_COLOR_TYPE_TRUECOLOR, 8, 1));
    write(dir / "png-grey8-32767x8700-in-68-bytes.png", kHugeClaimTinyData);
}

}  // namespace
}  // namespace vexa

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_seed_corpus <corpus directory>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    vexa::writeWorkedExamples(root / "decode");
    vexa::writeWorkedExamples(root / "round_trip");
    vexa::writeEncoderImages(root);
    vexa::writeBMPFiles(root / "image_reader");
    vexa::writePNGFiles(root / "image_reader");
    return 0;
}
