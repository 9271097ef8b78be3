// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossless18/lossless18.h"

namespace vexa {

// Rotates 18-bit words right by two in place, so 1 becomes 0x10000.
void rotatePixelWords18(std::span<std::uint32_t> words) {
    for (std::uint32_t& word : words) word = ((word & 3u) << 16) | (word >> 2);
}

}  // namespace vexa
