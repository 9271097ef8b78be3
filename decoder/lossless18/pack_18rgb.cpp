#include "decoder/lossless18/lossless18.h"

namespace vexa {

void packPixelWords18RGB(std::span<const std::uint32_t> words, std::span<std::uint8_t> bytes) {
    std::uint8_t* out = bytes.data();
    for (const std::uint32_t word : words) {
        const std::uint32_t rotated = ((word & 3u) << 16) | (word >> 2);
        out[0] = static_cast<std::uint8_t>(rotated >> 8);
        out[1] = static_cast<std::uint8_t>(rotated);
        out[2] = static_cast<std::uint8_t>(rotated >> 16);
        out += 3;
    }
}

}  // namespace vexa
