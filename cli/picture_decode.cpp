// SPDX-License-Identifier: BSD-2-Clause
#include "cli/picture_decode.h"

#include <cstring>

namespace vexa::cli {
namespace {

// Runs the C decoder for the command line and collects its status, message, report and pixels in a
// DecodedPicture. startPicture must come first, because it fills picture.info, from which the
// decode functions derive the pixel format, buffer size and stride. decodeWholePicture then fills
// one buffer, while decodePictureBands passes the rows to a callback; both finish in endDecode,
// which copies the message and report out of the decoder. A whole BMP picture is decoded in its
// file form, bottom row first with zeroed padding, so its rows need no second pass.
vexa_format formatFor(PixelLayout layout, const vexa_info& info) {
    switch (layout) {
        case PixelLayout::kBmpRows:
            return VEXA_FORMAT_BGR888;
        case PixelLayout::kNative:
            return info.native_format;
        case PixelLayout::kRgb8:
            break;
    }
    return VEXA_FORMAT_RGB888;
}

// Bytes from one row to the next; negative stores the rows bottom-up, as BMP keeps them.
std::ptrdiff_t strideFor(PixelLayout layout, const vexa_info& info) {
    if (layout == PixelLayout::kBmpRows)
        return -static_cast<std::ptrdiff_t>(bmpRowLength(info.width));
    // A stride of 0 tells the decoder that the rows are packed.
    return 0;
}

bool bufferSize(PixelLayout layout, const vexa_info& info, std::size_t* size) {
    if (layout == PixelLayout::kBmpRows)
        return checkedMultiply(bmpRowLength(info.width), info.height, size);
    *size = vexa_decoded_size(&info, formatFor(layout, info));
    // vexa_decoded_size gives 0 when the format does not fit the coding or the size overflows, so
    // 0 counts as failure.
    return *size != 0;
}

int ignoreBand(void*, std::uint32_t, std::uint32_t, const std::uint8_t*, std::size_t) {
    return 0;
}

// The decoder leaves the bytes between rows alone; a BMP wants them zero.
void clearRowPadding(const vexa_info& info, ByteBuffer& rows) {
    const std::size_t rowLength = bmpRowLength(info.width);
    const std::size_t used = 3 * std::size_t{info.width};
    // A width divisible by four has no padding: 3 * 4 is already 12.
    if (rowLength == used) return;
    // end is one past a row, so the padding is the bytes just before it. For width 5 a row is 16
    // bytes with 15 used, and bytes 15, 31 and so on are cleared.
    for (std::size_t end = rowLength; end <= rows.size(); end += rowLength) {
        std::memset(rows.data() + end - (rowLength - used), 0, rowLength - used);
    }
}

void failWith(DecodedPicture& picture, vexa_status status, std::string message) {
    picture.status = status;
    picture.message = std::move(message);
}

std::uint32_t decodeFlags(const DecodeSettings& settings) {
    return settings.allowPartial ? std::uint32_t{VEXA_DECODE_ALLOW_PARTIAL} : 0u;
}

void endDecode(vexa_decoder* decoder, const DecodeSettings& settings, vexa_status status,
               DecodedPicture& picture) {
    picture.status = status;
    picture.message = vexa_decoder_message(decoder);
    vexa_decoder_report(decoder, &picture.report);
    // A damaged or short picture counts as pixels only if allowPartial was set, as the decoder
    // then greyed the missing rows. Other failures, such as no memory or a limit, leave nothing to
    // write.
    picture.hasPixels =
        status == VEXA_OK ||
        (settings.allowPartial && (status == VEXA_ERROR_TRUNCATED || status == VEXA_ERROR_DAMAGED ||
                                   status == VEXA_ERROR_ESCAPE_OUTSIDE_FILE));
}

}  // namespace

std::size_t bmpRowLength(std::uint32_t width) {
    // Width 5 gives (15 + 3) / 4 * 4 = 16, and width 4 gives 15 / 4 * 4 = 12.
    return (3 * std::size_t{width} + 3) / 4 * 4;
}

const char* codingName(vexa_coding coding) {
    switch (coding) {
        case VEXA_CODING_LOSSLESS16:
            return "lossless16";
        case VEXA_CODING_LOSSY16:
            return "lossy16";
        case VEXA_CODING_LOSSLESS18:
            return "lossless18";
    }
    return "unknown";
}

bool startPicture(vexa_decoder* decoder, std::span<const std::uint8_t> file,
                  const DecodeSettings& settings, DecodedPicture& picture) {
    picture.layout = settings.layout;
    const vexa_status probed = vexa_probe(file.data(), file.size(), &picture.info);
    if (probed != VEXA_OK) {
        // The decoder words the header's faults, with where they were found; the header check
        // fails before any band is delivered.
        vexa_decode_bands(decoder, file.data(), file.size(), VEXA_FORMAT_RGB888, 0, ignoreBand,
                          nullptr);
        failWith(picture, probed, vexa_decoder_message(decoder));
        return false;
    }
    // The byte limit is passed as 0, which means none; the pixel count is what is limited here.
    vexa_decoder_set_limits(decoder, settings.maxPixels, 0);
    vexa_decoder_set_threads(decoder, static_cast<int>(settings.threads));
    return true;
}

void decodeWholePicture(vexa_decoder* decoder, std::span<const std::uint8_t> file,
                        const DecodeSettings& settings, ByteBuffer reusable,
                        DecodedPicture& picture) {
    picture.pixels = std::move(reusable);
    std::size_t size = 0;
    if (!bufferSize(settings.layout, picture.info, &size) || !picture.pixels.reuse(size)) {
        failWith(picture, VEXA_ERROR_NO_MEMORY, noRoomMessage(picture.info));
        return;
    }
    // The padding cleared here survives the decode, which writes just the width's pixels in a row.
    if (settings.layout == PixelLayout::kBmpRows) clearRowPadding(picture.info, picture.pixels);
    const vexa_status status =
        vexa_decode(decoder, file.data(), file.size(), formatFor(settings.layout, picture.info),
                    decodeFlags(settings), picture.pixels.data(), picture.pixels.size(),
                    strideFor(settings.layout, picture.info));
    endDecode(decoder, settings, status, picture);
}

void decodePictureBands(vexa_decoder* decoder, std::span<const std::uint8_t> file,
                        const DecodeSettings& settings, vexa_band_callback callback, void* user,
                        DecodedPicture& picture) {
    const vexa_status status = vexa_decode_bands(decoder, file.data(), file.size(),
                                                 formatFor(settings.layout, picture.info),
                                                 decodeFlags(settings), callback, user);
    endDecode(decoder, settings, status, picture);
}

std::string noRoomMessage(const vexa_info& info) {
    return "out of memory: no room for the " + std::to_string(info.width) + " x " +
           std::to_string(info.height) + " image";
}

}  // namespace vexa::cli
