// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/api/pixel_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decoder/common/pixel_widening.h"
#include "decoder/three_byte_pixels.h"

namespace vexa::api {
namespace {

// Pixels are widened a run at a time into a local array, a loop the compiler vectorises, and then
// stored with wide stores.
constexpr std::size_t kPixelsPerRun = 64;
constexpr std::uint32_t kOpaque = 0xFF000000;

template <bool kWide, bool kReplicate>
Channels8 widenAt(const std::uint8_t* native, std::size_t i) {
    if constexpr (kWide) {
        return widen18RGB<kReplicate>(native + 3 * i);
    } else {
        return widenRGB565<kReplicate>(native[2 * i] | std::uint32_t{native[2 * i + 1]} << 8);
    }
}

template <bool kWide, bool kReplicate, bool kBlueFirst, bool kAlpha>
void widenRow(const std::uint8_t* native, std::size_t width, std::uint8_t* out) {
    constexpr std::size_t kOutBytes = kAlpha ? 4 : 3;
    std::array<std::uint32_t, kPixelsPerRun> run;
    for (std::size_t first = 0; first < width; first += kPixelsPerRun) {
        const std::size_t count = std::min(kPixelsPerRun, width - first);
        for (std::size_t k = 0; k < count; ++k) {
            const Channels8 c = widenAt<kWide, kReplicate>(native, first + k);
            const std::uint32_t bytes = kBlueFirst ? bytesBGR(c) : bytesRGB(c);
            run[k] = kAlpha ? bytes | kOpaque : bytes;
        }
        std::uint8_t* target = out + kOutBytes * first;
        if constexpr (kAlpha) {
            std::memcpy(target, run.data(), 4 * count);
        } else {
            const std::size_t wide = count & ~std::size_t{3};
            storeThreeBytePixels(run.data(), wide, target);
            for (std::size_t k = wide; k < count; ++k) {
                target[3 * k] = static_cast<std::uint8_t>(run[k]);
                target[3 * k + 1] = static_cast<std::uint8_t>(run[k] >> 8);
                target[3 * k + 2] = static_cast<std::uint8_t>(run[k] >> 16);
            }
        }
    }
}

template <bool kWide, bool kReplicate>
void widenRowAs(const std::uint8_t* native, std::size_t width, vexa_format format,
                std::uint8_t* out) {
    switch (format) {
        case VEXA_FORMAT_BGR888:
            return widenRow<kWide, kReplicate, true, false>(native, width, out);
        case VEXA_FORMAT_RGBA8888:
            return widenRow<kWide, kReplicate, false, true>(native, width, out);
        case VEXA_FORMAT_BGRA8888:
            return widenRow<kWide, kReplicate, true, true>(native, width, out);
        default:
            return widenRow<kWide, kReplicate, false, false>(native, width, out);
    }
}

}  // namespace

void convertRow(const std::uint8_t* native, bool wide, std::size_t width, vexa_format format,
                bool replicate, std::uint8_t* out) {
    if (format == VEXA_FORMAT_RGB565 || format == VEXA_FORMAT_18RGB) {
        std::memcpy(out, native, width * (wide ? 3 : 2));
    } else if (wide) {
        replicate ? widenRowAs<true, true>(native, width, format, out)
                  : widenRowAs<true, false>(native, width, format, out);
    } else {
        replicate ? widenRowAs<false, true>(native, width, format, out)
                  : widenRowAs<false, false>(native, width, format, out);
    }
}

void fillGrey(std::uint8_t* native, bool wide, std::size_t pixels) {
    // RGB565 16, 32, 16 is 0x8410; 18RGB 32, 32, 32 is the bytes 0x82, 0x08, 0x00.
    if (!wide) {
        for (std::size_t i = 0; i < pixels; ++i) {
            native[2 * i] = 0x10;
            native[2 * i + 1] = 0x84;
        }
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        native[3 * i] = 0x82;
        native[3 * i + 1] = 0x08;
        native[3 * i + 2] = 0x00;
    }
}

}  // namespace vexa::api
