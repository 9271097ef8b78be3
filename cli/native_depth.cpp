// SPDX-License-Identifier: BSD-2-Clause
#include "cli/native_depth.h"

namespace vexa::cli {
namespace {

// Expands packed pixels to three 16-bit samples each. widenToSixteenBits splits every pixel into
// channel values, replicate stretches each one by the width storedBits gives, and storeBigEndian
// writes it high byte first.
std::uint16_t replicate(unsigned value, int bits) {
    unsigned sample = 0;
    // The value goes to the top of the 16 bits, then copies shifted down by its width fill the
    // rest. For 5 bits, 16 gives 0x8000, 0x0400, 0x0020 and 0x0001, together 0x8421.
    for (int filled = 0; filled < 16; filled += bits) {
        sample |= (value << 16 >> bits) >> filled;
    }
    return static_cast<std::uint16_t>(sample);
}

void storeBigEndian(std::uint8_t* out, std::uint16_t sample) {
    out[0] = static_cast<std::uint8_t>(sample >> 8);
    out[1] = static_cast<std::uint8_t>(sample);
}

}  // namespace

std::array<int, 3> storedBits(const vexa_info& info) {
    if (info.native_format == VEXA_FORMAT_18RGB) return {6, 6, 6};
    return {5, 6, 5};
}

// native must hold 3 bytes a pixel for the 18-bit format and 2 otherwise; its length is not
// checked here.
bool widenToSixteenBits(const vexa_info& info, std::span<const std::uint8_t> native,
                        ByteBuffer& samples) {
    const std::size_t pixels = std::size_t{info.width} * info.height;
    std::size_t size = 0;
    if (!checkedMultiply(pixels, 6, &size) || !samples.allocate(size)) return false;
    const bool wide = info.native_format == VEXA_FORMAT_18RGB;
    const std::array<int, 3> bits = storedBits(info);
    std::uint8_t* out = samples.data();
    for (std::size_t k = 0; k < pixels; ++k, out += 6) {
        std::array<unsigned, 3> channel{};
        if (wide) {
            const std::uint8_t* p = native.data() + 3 * k;
            channel = {static_cast<unsigned>(p[0] >> 2),
                       static_cast<unsigned>(((p[0] & 3) << 4) | (p[1] >> 4)),
                       static_cast<unsigned>(((p[1] & 0x0F) << 2) | (p[2] & 3))};
        } else {
            // Low byte first: bytes 0x1F 0xF8 make 0xF81F, which splits into 31, 0 and 31.
            const unsigned value = native[2 * k] | static_cast<unsigned>(native[2 * k + 1]) << 8;
            channel = {value >> 11, (value >> 5) & 0x3F, value & 0x1F};
        }
        for (std::size_t c = 0; c < 3; ++c)
            storeBigEndian(out + 2 * c, replicate(channel[c], bits[c]));
    }
    return true;
}

}  // namespace vexa::cli
