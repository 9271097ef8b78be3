// SPDX-License-Identifier: BSD-2-Clause
#include "tool/bmp_chain.h"

#include "tool/bmp_output.h"
#include "tool/convert.h"
#include "vexa/decoder.h"

namespace vexa {

// Runs the conversion wholly in memory, each stage taking the buffer that the stage before it
// filled. A null buffer or a false return stands for failure and ends the chain, and
// convertToBMPRows turns the point where it ended into a result code. The decoded pixels stay in
// its result beside the finished rows.
std::size_t DecodedFile::pixelCount() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

std::span<const std::uint8_t> DecodedFile::bytes() const {
    if (!pixels) return {};
    return {pixels.get(), decodedImageSize(type, width, height)};
}

DecodedFile decodeFile(std::span<const std::uint8_t> file) {
    DecodedFile decoded;
    decoded.type = getImageType(file);
    decoded.pixels = decodeImage(file, decoded.type, &decoded.width, &decoded.height);
    return decoded;
}

OwnedBuffer<std::uint8_t> widenToRGB888(const DecodedFile& decoded) {
    return convertToRGB888(decoded.type, decoded.width, decoded.height, decoded.bytes());
}

// The caller's pixels are left in BGR order even when flipAndPadRows then returns null, so a
// second call on the same buffer would swap them back.
OwnedBuffer<std::uint8_t> bmpRowsOf(int width, int height, std::span<std::uint8_t> rgb) {
    if (!swapRedBlue(width, height, rgb)) return nullptr;
    return flipAndPadRows(width, height, rgb);
}

ConvertedFile convertToBMPRows(std::span<const std::uint8_t> file) {
    ConvertedFile converted;
    converted.decoded = decodeFile(file);
    const DecodedFile& decoded = converted.decoded;
    if (!decoded.pixels) {
        converted.result = kDecodeFailed;
        return converted;
    }
    const auto rgb = widenToRGB888(decoded);
    if (rgb) {
        converted.rows =
            bmpRowsOf(decoded.width, decoded.height, {rgb.get(), decoded.pixelCount() * 3});
    }
    converted.result = converted.rows ? kConverted : kPixelConversionFailed;
    return converted;
}

}  // namespace vexa
