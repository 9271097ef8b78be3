// SPDX-License-Identifier: BSD-2-Clause
#include "tool/bmp_output.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "decoder/common/pixel_widening.h"
#include "decoder/image_header.h"

namespace vexa {
namespace {

// Turns decoded pixels into the parts of a 24-bit BMP file. The stages that read pixels check
// their span against the sizes through holds before they touch a byte, so a short buffer or a
// negative size ends in null or false. Widening and flipping return new buffers, while the swap
// works in place. The header is built apart from the rows and matches them only when it gets the
// same width, height and rowRemainder(width).
constexpr std::uint32_t kPixelsPerMetre = 2834;  // about 72 dots per inch

// The bytes of width x height pixels of pixelSize bytes, when the sizes are not negative and the
// product fits in size_t.
std::optional<std::size_t> imageBytes(int width, int height, std::size_t pixelSize) {
    // The signs are tested before the casts, because a negative int cast to size_t becomes a huge
    // positive number.
    if (width < 0 || height < 0) return std::nullopt;
    const auto pixels =
        checkedProduct(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    return pixels ? checkedProduct(*pixels, pixelSize) : std::nullopt;
}

// Whether a span holds the width x height pixels of pixelSize bytes that a stage reads.
bool holds(std::span<const std::uint8_t> pixels, int width, int height, std::size_t pixelSize) {
    const auto size = imageBytes(width, height, pixelSize);
    return size && pixels.size() >= *size;
}

// Low byte first, as BMP fields are stored: 2834 is 0x0B12, so four bytes become 12 0B 00 00. At
// most four bytes make sense, since a 32-bit value can't be shifted by 32 or more.
void storeLE(std::span<std::uint8_t> header, std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        header[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A new RGB888 buffer with every pixel widened from its native layout by the left shift.
template <bool kWide>
OwnedBuffer<std::uint8_t> widenImage(int width, int height, std::span<const std::uint8_t> pixels) {
    if (!holds(pixels, width, height, kWide ? 3 : 2)) return nullptr;
    const std::size_t size = *imageBytes(width, height, 3);
    auto rgb = allocateZeroed<std::uint8_t>(size);
    if (!rgb) return nullptr;
    widenPixels<kWide, false, false, false>(pixels.data(), size / 3, rgb.get());
    return rgb;
}

}  // namespace

OwnedBuffer<std::uint8_t> convertToRGB888(int type, int width, int height,
                                          std::span<const std::uint8_t> pixels) {
    if (type == kType16Bit) return convertRGB565ToRGB888(width, height, pixels);
    // Both types hold three bytes a pixel here, so they share one widening.
    if (type == kType18Bit || type == kTypeOldEncoder) {
        return convert18RGBToRGB888(width, height, pixels);
    }
    return nullptr;
}

OwnedBuffer<std::uint8_t> convertRGB565ToRGB888(int width, int height,
                                                std::span<const std::uint8_t> pixels) {
    return widenImage<false>(width, height, pixels);
}

OwnedBuffer<std::uint8_t> convert18RGBToRGB888(int width, int height,
                                               std::span<const std::uint8_t> pixels) {
    return widenImage<true>(width, height, pixels);
}

bool swapRedBlue(int width, int height, std::span<std::uint8_t> pixels) {
    if (!holds(pixels, width, height, 3)) return false;
    const std::size_t size = *imageBytes(width, height, 3);
    std::uint8_t* p = pixels.data();
    // size is a multiple of three, so o + 2 stays inside the last pixel.
    for (std::size_t o = 0; o < size; o += 3) {
        const std::uint8_t red = p[o];
        p[o] = p[o + 2];
        p[o + 2] = red;
    }
    return true;
}

// A full row gives 4 and not 0 so that 4 minus the result is the pad length, 0 to 3. Width 5 has
// 15 bytes, remainder 3 and one pad byte; width 4 has 12 bytes, result 4 and no pad.
int rowRemainder(int width) {
    const int remainder = static_cast<int>((3 * static_cast<std::size_t>(width)) % 4);
    return remainder == 0 ? 4 : remainder;
}

// Width 5 gives 15 + 4 - 3 = 16, and width 4 gives 12 + 4 - 4 = 12.
std::size_t paddedRowLength(int width) {
    return 3 * static_cast<std::size_t>(width) + 4 - static_cast<std::size_t>(rowRemainder(width));
}

OwnedBuffer<std::uint8_t> flipAndPadRows(int width, int height,
                                         std::span<const std::uint8_t> pixels) {
    if (!holds(pixels, width, height, 3)) return nullptr;
    const std::size_t rowLength = paddedRowLength(width);
    const std::size_t pixelRowLength = 3 * static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    auto out = allocateZeroed<std::uint8_t>(rowLength * rows);
    if (!out) return nullptr;
    // With three rows, k = 0 copies source row 2 and k = 2 copies source row 0.
    for (std::size_t k = 0; k < rows; ++k) {
        // Pad bytes are already zero.
        std::memcpy(out.get() + k * rowLength, pixels.data() + (rows - 1 - k) * pixelRowLength,
                    pixelRowLength);
    }
    return out;
}

// header must have room for kBMPHeaderSize bytes. A 5 x 2 image with rowRemainder 3 has rows of 16
// bytes, an image size of 32 and a file size of 86.
int setBMPHeader(int width, int height, int rowRemainder, std::span<std::uint8_t> header) {
    const std::uint64_t rowLength =
        3 * static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) + 4 -
        static_cast<std::uint64_t>(rowRemainder);
    const std::uint64_t imageSize = rowLength * static_cast<std::uint32_t>(height);
    // Clearing first leaves the fields not stored below at 0, among them the compression field,
    // where 0 means uncompressed.
    std::memset(header.data(), 0, kBMPHeaderSize);
    header[0] = 'B';
    header[1] = 'M';
    storeLE(header, 2, static_cast<std::uint32_t>(kBMPHeaderSize + imageSize), 4);
    storeLE(header, 10, kBMPHeaderSize, 4);
    // The info header counts its own 40 bytes, without the 14 of the file header before it.
    storeLE(header, 14, 40, 4);
    storeLE(header, 18, static_cast<std::uint32_t>(width), 4);
    // A positive height tells readers that the bottom row comes first, the order flipAndPadRows
    // writes.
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
