// SPDX-License-Identifier: BSD-2-Clause
// Widening of the native pixels to 8 bits per channel, shared by the converter and the C
// interface: a left shift, as the converter has always widened, or the shift with the high bits
// repeated into the new low bits, so that full intensity stays 255.
#pragma once

#include <cstdint>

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

}  // namespace vexa
