// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/api/pixel_rows.h"

#include <cstring>

#include "decoder/common/pixel_widening.h"

namespace vexa::api {
namespace {

// Turns native pixels into an output format, by a plain copy where the format is itself native and
// by a widening template otherwise. Run-time choices become template arguments on the way down, so
// each combination has its own instantiation. Grey filling writes the same native layouts.
template <bool kWide, bool kReplicate>
void widenAs(const std::uint8_t* native, std::size_t count, vexa_format format, std::uint8_t* out) {
    switch (format) {
        case VEXA_FORMAT_BGR888:
            return widenPixels<kWide, kReplicate, true, false>(native, count, out);
        case VEXA_FORMAT_RGBA8888:
            return widenPixels<kWide, kReplicate, false, true>(native, count, out);
        case VEXA_FORMAT_BGRA8888:
            return widenPixels<kWide, kReplicate, true, true>(native, count, out);
        default:
            return widenPixels<kWide, kReplicate, false, false>(native, count, out);
    }
}

}  // namespace

void convertPixels(const std::uint8_t* native, bool wide, std::size_t count, vexa_format format,
                   bool replicate, std::uint8_t* out) {
    // Nothing is widened here, so replicate has no effect. The copy's size follows wide, not
    // format, so the two have to agree.
    if (format == VEXA_FORMAT_RGB565 || format == VEXA_FORMAT_18RGB) {
        std::memcpy(out, native, count * (wide ? 3 : 2));
    } else if (wide) {
        replicate ? widenAs<true, true>(native, count, format, out)
                  : widenAs<true, false>(native, count, format, out);
    } else {
        replicate ? widenAs<false, true>(native, count, format, out)
                  : widenAs<false, false>(native, count, format, out);
    }
}

void fillGrey(std::uint8_t* native, bool wide, std::size_t pixels) {
    // RGB565 16, 32, 16 is 0x8410; 18RGB 32, 32, 32 is the bytes 0x82, 0x08, 0x00.
    if (!wide) {
        for (std::size_t i = 0; i < pixels; ++i) {
            // Low byte first, as convertPixels reads it.
            native[2 * i] = 0x10;
            native[2 * i + 1] = 0x84;
        }
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        // The 18 bits 100000 100000 100000 are cut from the top into 10000010, 00001000 and the
        // last two, 00.
        native[3 * i] = 0x82;
        native[3 * i + 1] = 0x08;
        native[3 * i + 2] = 0x00;
    }
}

}  // namespace vexa::api
