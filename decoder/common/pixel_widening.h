// SPDX-License-Identifier: BSD-2-Clause
// Widening of the native pixels to 8 bits per channel, shared by the converter and the C
// interface: a left shift, as the converter has always widened, or the shift with the high bits
// repeated into the new low bits, so that full intensity stays 255.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/common/three_byte_pixels.h"

namespace vexa {

// A channel of bits bits (5 or 6) at 8 bits.
template <bool kReplicate>
constexpr std::uint32_t widenChannel(std::uint32_t value, int bits) {
    const std::uint32_t shifted = value << (8 - bits);
    if constexpr (kReplicate) {
        return shifted | (shifted >> bits);
    } else {
        return shifted;
    }
}

struct Channels8 {
    std::uint32_t red;
    std::uint32_t green;
    std::uint32_t blue;
};

template <bool kReplicate>
constexpr Channels8 widenRGB565(std::uint32_t value) {
    return {widenChannel<kReplicate>(value >> 11, 5),
            widenChannel<kReplicate>((value >> 5) & 63, 6),
            widenChannel<kReplicate>(value & 31, 5)};
}

// The three bytes of an 18RGB pixel: red 5..0 and green 5..4; green 3..0 and blue 5..2; blue 1..0
// in the low bits of the third byte.
template <bool kReplicate>
constexpr Channels8 widen18RGB(const std::uint8_t* pixel) {
    const std::uint32_t red = pixel[0] >> 2;
    const std::uint32_t green = (pixel[0] & 3u) << 4 | pixel[1] >> 4;
    const std::uint32_t blue = (pixel[1] & 15u) << 2 | (pixel[2] & 3u);
    return {widenChannel<kReplicate>(red, 6), widenChannel<kReplicate>(green, 6),
            widenChannel<kReplicate>(blue, 6)};
}

// The three bytes of a widened pixel in one value, first byte lowest.
constexpr std::uint32_t bytesRGB(const Channels8& c) {
    return c.red | c.green << 8 | c.blue << 16;
}
constexpr std::uint32_t bytesBGR(const Channels8& c) {
    return c.blue | c.green << 8 | c.red << 16;
}

static_assert(bytesRGB(widenRGB565<false>(0xFFFF)) == 0xF8FCF8);
static_assert(bytesRGB(widenRGB565<true>(0xFFFF)) == 0xFFFFFF);

namespace detail {

// Pixels are widened a run at a time into a local array that the source cannot alias, a loop the
// compiler vectorises, and then stored with few wide stores.
constexpr std::size_t kPixelsPerRun = 64;
constexpr std::uint32_t kOpaque = 0xFF000000;

template <bool kWide, bool kReplicate>
Channels8 widenAt(const std::uint8_t* native, std::size_t i) {
    if constexpr (kWide) {
        return widen18RGB<kReplicate>(native + 3 * i);
    } else {
        // One 16-bit load: the values are stored low byte first, as the machine does.
        std::uint16_t value = 0;
        std::memcpy(&value, native + 2 * i, sizeof value);
        return widenRGB565<kReplicate>(value);
    }
}

template <bool kWide, bool kReplicate, bool kBlueFirst, bool kAlpha>
std::uint32_t widenedBytes(const std::uint8_t* native, std::size_t i) {
    const Channels8 c = widenAt<kWide, kReplicate>(native, i);
    const std::uint32_t bytes = kBlueFirst ? bytesBGR(c) : bytesRGB(c);
    return kAlpha ? bytes | kOpaque : bytes;
}

// 18RGB to three bytes: byte stores into the run, then one copy per run. Its three-byte pixels
// cost more to gather into values than the wide stores save.
template <bool kReplicate, bool kBlueFirst>
void widen18RGBBytewise(const std::uint8_t* native, std::size_t count, std::uint8_t* out) {
    std::array<std::uint8_t, 3 * kPixelsPerRun> run;
    for (std::size_t first = 0; first < count; first += kPixelsPerRun) {
        const std::size_t length = std::min(kPixelsPerRun, count - first);
        for (std::size_t k = 0; k < length; ++k) {
            const Channels8 c = widenAt<true, kReplicate>(native, first + k);
            run[3 * k] = static_cast<std::uint8_t>(kBlueFirst ? c.blue : c.red);
            run[3 * k + 1] = static_cast<std::uint8_t>(c.green);
            run[3 * k + 2] = static_cast<std::uint8_t>(kBlueFirst ? c.red : c.blue);
        }
        std::memcpy(out + 3 * first, run.data(), 3 * length);
    }
}

}  // namespace detail

// Widens count native pixels (wide: 18RGB bytes, else RGB565 values, low byte first) to count
// pixels of three bytes (red first, or blue first) or four (with an opaque alpha byte last) at out.
// Full runs take wide stores; the pixels after the last full run take byte stores.
template <bool kWide, bool kReplicate, bool kBlueFirst, bool kAlpha>
void widenPixels(const std::uint8_t* native, std::size_t count, std::uint8_t* out) {
    using detail::kPixelsPerRun;
    if constexpr (kWide && !kAlpha) {
        detail::widen18RGBBytewise<kReplicate, kBlueFirst>(native, count, out);
    } else {
        constexpr std::size_t kOutBytes = kAlpha ? 4 : 3;
        std::array<std::uint32_t, kPixelsPerRun> run;
        std::size_t first = 0;
        for (; count - first >= kPixelsPerRun; first += kPixelsPerRun) {
            for (std::size_t k = 0; k < kPixelsPerRun; ++k) {
                run[k] =
                    detail::widenedBytes<kWide, kReplicate, kBlueFirst, kAlpha>(native, first + k);
            }
            if constexpr (kAlpha) {
                std::memcpy(out + kOutBytes * first, run.data(), sizeof run);
            } else {
                storeThreeBytePixels(run.data(), kPixelsPerRun, out + kOutBytes * first);
            }
        }
        for (; first < count; ++first) {
            const std::uint32_t bytes =
                detail::widenedBytes<kWide, kReplicate, kBlueFirst, kAlpha>(native, first);
            for (std::size_t b = 0; b < kOutBytes; ++b) {
                out[kOutBytes * first + b] = static_cast<std::uint8_t>(bytes >> (8 * b));
            }
        }
    }
}

}  // namespace vexa
