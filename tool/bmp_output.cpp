#include "tool/bmp_output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "decoder/image_header.h"
#include "decoder/three_byte_pixels.h"

namespace vexa {
namespace {

constexpr std::uint32_t kPixelsPerMetre = 2834;  // about 72 dots per inch
constexpr std::size_t kPixelsPerRun = 64;

std::size_t pixelBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

void storeLE(std::span<std::uint8_t> header, std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        header[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A new zero-filled RGB888 buffer with every pixel widened from its InBytes source bytes by
// widen, which returns the pixel's three bytes in one value, red lowest. A run of pixels is
// widened into a local array in a plain loop, which the compiler vectorises for RGB565, and stored
// four pixels at a time with one 8-byte and one 4-byte store; the last pixels of the image take
// byte stores. For RGB565 this takes less than half the instructions of byte stores.
template <std::size_t InBytes, class Widen>
OwnedBuffer<std::uint8_t> widenPixels(int width, int height, std::span<const std::uint8_t> pixels,
                                      Widen widen) {
    const std::size_t size = pixelBytes(width, height);
    auto rgb = allocateZeroed<std::uint8_t>(size);
    if (!rgb) return nullptr;
    const std::size_t count = size / 3;
    const std::uint8_t* source = pixels.data();
    std::uint8_t* out = rgb.get();
    std::size_t first = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::array<std::uint32_t, kPixelsPerRun> run;
        for (; count - first >= kPixelsPerRun; first += kPixelsPerRun) {
            for (std::size_t k = 0; k < kPixelsPerRun; ++k) {
                run[k] = widen(source + InBytes * (first + k));
            }
            storeThreeBytePixels(run.data(), kPixelsPerRun, out);
            out += 3 * kPixelsPerRun;
        }
    }
    for (; first < count; ++first, out += 3) {
        const std::uint32_t value = widen(source + InBytes * first);
        out[0] = static_cast<std::uint8_t>(value);
        out[1] = static_cast<std::uint8_t>(value >> 8);
        out[2] = static_cast<std::uint8_t>(value >> 16);
    }
    return rgb;
}

std::uint32_t widenRGB565(std::uint32_t value) {
    const std::uint32_t red = (value >> 8) & 0xF8;
    const std::uint32_t green = (value >> 3) & 0xFC;
    const std::uint32_t blue = (value << 3) & 0xF8;
    return red | green << 8 | blue << 16;
}

// The same with byte stores into a local run that the source cannot alias, then one copy per run
// (about a third faster on 16 megapixels than writing the output directly). The 18RGB widening
// takes this form: its three-byte pixels cost more to gather into values than byte stores save.
template <std::size_t InBytes, class Widen>
OwnedBuffer<std::uint8_t> widenBytewise(int width, int height, std::span<const std::uint8_t> pixels,
                                        Widen widen) {
    const std::size_t size = pixelBytes(width, height);
    auto rgb = allocateZeroed<std::uint8_t>(size);
    if (!rgb) return nullptr;
    std::array<std::uint8_t, 3 * kPixelsPerRun> run;
    const std::size_t count = size / 3;
    for (std::size_t first = 0; first < count; first += kPixelsPerRun) {
        const std::size_t length = std::min(kPixelsPerRun, count - first);
        const std::uint8_t* source = pixels.data() + InBytes * first;
        for (std::size_t k = 0; k < length; ++k) widen(source + InBytes * k, &run[3 * k]);
        std::memcpy(rgb.get() + 3 * first, run.data(), 3 * length);
    }
    return rgb;
}

}  // namespace

OwnedBuffer<std::uint8_t> convertToRGB888(int type, int width, int height,
                                          std::span<const std::uint8_t> pixels) {
    if (type == kType16Bit) return convertRGB565ToRGB888(width, height, pixels);
    if (type == kType18Bit || type == kTypeOldEncoder) {
        return convert18RGBToRGB888(width, height, pixels);
    }
    return nullptr;
}

OwnedBuffer<std::uint8_t> convertRGB565ToRGB888(int width, int height,
                                                std::span<const std::uint8_t> pixels) {
    return widenPixels<2>(width, height, pixels, [](const std::uint8_t* in) {
        return widenRGB565(in[0] | std::uint32_t{in[1]} << 8);
    });
}

OwnedBuffer<std::uint8_t> convert18RGBToRGB888(int width, int height,
                                               std::span<const std::uint8_t> pixels) {
    return widenBytewise<3>(width, height, pixels, [](const std::uint8_t* in, std::uint8_t* out) {
        const std::uint8_t s0 = in[0];
        const std::uint8_t s1 = in[1];
        const std::uint8_t s2 = in[2];
        out[0] = s0 & 0xFC;
        out[1] = static_cast<std::uint8_t>(((s0 & 3) << 6) | ((s1 >> 4) << 2));
        out[2] = static_cast<std::uint8_t>(((s1 & 0x0F) << 4) | ((s2 & 3) << 2));
    });
}

void swapRedBlue(int width, int height, std::span<std::uint8_t> pixels) {
    const std::size_t size = pixelBytes(width, height);
    std::uint8_t* p = pixels.data();
    for (std::size_t o = 0; o < size; o += 3) {
        const std::uint8_t red = p[o];
        p[o] = p[o + 2];
        p[o + 2] = red;
    }
}

int rowRemainder(int width) {
    const int remainder = static_cast<int>((3 * static_cast<std::size_t>(width)) % 4);
    return remainder == 0 ? 4 : remainder;
}

std::size_t paddedRowLength(int width) {
    return 3 * static_cast<std::size_t>(width) + 4 - static_cast<std::size_t>(rowRemainder(width));
}

OwnedBuffer<std::uint8_t> flipAndPadRows(int width, int height,
                                         std::span<const std::uint8_t> pixels) {
    const std::size_t rowLength = paddedRowLength(width);
    const std::size_t pixelRowLength = 3 * static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    auto out = allocateZeroed<std::uint8_t>(rowLength * rows);
    if (!out) return nullptr;
    for (std::size_t k = 0; k < rows; ++k) {
        // Pad bytes are already zero.
        std::memcpy(out.get() + k * rowLength, pixels.data() + (rows - 1 - k) * pixelRowLength,
                    pixelRowLength);
    }
    return out;
}

int setBMPHeader(int width, int height, int rowRemainder, std::span<std::uint8_t> header) {
    const std::uint64_t rowLength =
        3 * static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) + 4 -
        static_cast<std::uint64_t>(rowRemainder);
    const std::uint64_t imageSize = rowLength * static_cast<std::uint32_t>(height);
    std::memset(header.data(), 0, kBMPHeaderSize);
    header[0] = 'B';
    header[1] = 'M';
    storeLE(header, 2, static_cast<std::uint32_t>(kBMPHeaderSize + imageSize), 4);
    storeLE(header, 10, kBMPHeaderSize, 4);
    storeLE(header, 14, 40, 4);
    storeLE(header, 18, static_cast<std::uint32_t>(width), 4);
    storeLE(header, 22, static_cast<std::uint32_t>(height), 4);
    storeLE(header, 26, 1, 2);
    storeLE(header, 28, 24, 2);
    storeLE(header, 34, static_cast<std::uint32_t>(imageSize), 4);
    storeLE(header, 38, kPixelsPerMetre, 4);
    storeLE(header, 42, kPixelsPerMetre, 4);
    return 0;
}

void writeBufferToFile(const char* path, std::span<const std::uint8_t> buffer) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return;
    std::fwrite(buffer.data(), 1, buffer.size(), file);
    std::fclose(file);
}

}  // namespace vexa
