// SPDX-License-Identifier: BSD-2-Clause
// One Vexa file decoded through the C interface into the layout its output format wants.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cli/byte_buffer.h"
#include "cli/options.h"
#include "vexa/vexa.h"

namespace vexa::cli {

// How the pixels are laid out in DecodedPicture::pixels.
enum class PixelLayout {
    kRgb8,     // RGB888 rows, top first, packed
    kBmpRows,  // BGR888 rows, bottom first, each padded with zeros to four bytes
    kNative,   // the stored RGB565 or 18RGB values, packed
};

struct DecodedPicture {
    vexa_status status = VEXA_OK;
    std::string message;  // the library's reason on failure
    vexa_info info{};
    vexa_report report{};
    PixelLayout layout = PixelLayout::kRgb8;
    ByteBuffer pixels;  // holds rows only when status is VEXA_OK or the decode was partial
    bool hasPixels = false;
};

struct DecodeSettings {
    PixelLayout layout = PixelLayout::kRgb8;
    bool allowPartial = false;
    std::uint64_t maxPixels = 0;
    unsigned threads = 1;
};

// A decode in two steps. startPicture probes the header into picture.info and sets the
// decoder's limits; false, with the picture's failure, when the header is not one the decoder
// takes. Then one of the two decodes below.
bool startPicture(vexa_decoder* decoder, std::span<const std::uint8_t> file,
                  const DecodeSettings& settings, DecodedPicture& picture);

// The whole picture into picture.pixels. reusable: a buffer of an earlier picture, whose memory
// the pixels take when it is large enough.
void decodeWholePicture(vexa_decoder* decoder, std::span<const std::uint8_t> file,
                        const DecodeSettings& settings, ByteBuffer reusable,
                        DecodedPicture& picture);

// The rows handed to callback band by band as they are finished, top first, in the layout's pixel
// format but packed and top-down; picture.pixels stays empty, and hasPixels tells whether the
// rows handed on make the output. It decodes on one thread.
void decodePictureBands(vexa_decoder* decoder, std::span<const std::uint8_t> file,
                        const DecodeSettings& settings, vexa_band_callback callback, void* user,
                        DecodedPicture& picture);

// Why a picture's pixels found no memory.
std::string noRoomMessage(const vexa_info& info);

// 3 * width rounded up to a multiple of four.
std::size_t bmpRowLength(std::uint32_t width);

// The coding's name as the command line spells it ("lossless16", "lossy16", "lossless18").
const char* codingName(vexa_coding coding);

}  // namespace vexa::cli
