// SPDX-License-Identifier: BSD-2-Clause
#include "cli/output_encoding.h"

#include <array>

#include "cli/native_depth.h"
#include "tool/bmp_output.h"
#include "tool/netpbm_output.h"
#include "tool/png_output.h"

namespace vexa::cli {
namespace {

// Wraps decoded pixels in the chosen file format. layoutFor names the pixel layout to decode into,
// encodeOutput then builds a header and body from that picture, and blocks lists the parts to
// write in order.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> bmpHeader(const vexa_info& info) {
    std::vector<std::uint8_t> header(kBMPHeaderSize);
    const int width = static_cast<int>(info.width);
    setBMPHeader(width, static_cast<int>(info.height), rowRemainder(width), header);
    return header;
}

}  // namespace

// Native depth takes precedence over the format, as widening needs the stored bits. The same two
// choices must later go to encodeOutput, which does not check the layout.
PixelLayout layoutFor(OutputFormat format, bool nativeDepth) {
    if (nativeDepth) return PixelLayout::kNative;
    return format == OutputFormat::kBmp ? PixelLayout::kBmpRows : PixelLayout::kRgb8;
}

// The spans only view header and body, so they hold while this object and the pixels behind body
// stay unchanged.
std::vector<std::span<const std::uint8_t>> EncodedOutput::blocks() const {
    // A PNG is all header and no body. An empty block goes nowhere: its null data must not reach
    // fwrite.
    std::vector<std::span<const std::uint8_t>> blocks;
    for (const auto block : {std::span<const std::uint8_t>(header), body}) {
        if (!block.empty()) blocks.push_back(block);
    }
    return blocks;
}

bool encodeOutput(OutputFormat format, const DecodedPicture& picture, bool nativeDepth,
                  int pngLevel, EncodedOutput& output, std::string* reason) {
    if (format == OutputFormat::kBmp) {
        output.header = bmpHeader(picture.info);
        // Borrowed, not copied: the picture must outlive the output.
        output.body = picture.pixels.span();
        return true;
    }
    RgbRows rows{picture.info.width, picture.info.height, 8, {}, picture.pixels.span()};
    if (nativeDepth) {
        if (!widenToSixteenBits(picture.info, picture.pixels.span(), output.ownedBody)) {
            *reason = "out of memory: no room for the 16-bit samples";
            return false;
        }
        rows.bitsPerSample = 16;
        rows.significantBits = storedBits(picture.info);
        // The widened samples live in ownedBody, so in this case body does not depend on the
        // picture's pixels.
        rows.samples = output.ownedBody.span();
    }
    if (format == OutputFormat::kPng) {
        output.header = encodePNG(rows, pngLevel, reason);
        // An empty result marks failure, with encodePNG given reason to fill.
        return !output.header.empty();
    }
    output.header = bytesOf(format == OutputFormat::kPpm ? ppmHeader(rows) : pamHeader(rows));
    output.body = rows.samples;
    return true;
}

}  // namespace vexa::cli
