// SPDX-License-Identifier: BSD-2-Clause
// Storing runs of three-byte pixels (18RGB, RGB888) from 32-bit values in few wide stores.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexa {

// The wide stores lay the value's bytes out lowest first.
static_assert(std::endian::native == std::endian::little);

// Stores count values (a multiple of 4), each holding one pixel's three bytes with the first byte
// lowest, as 3 * count bytes at out: four pixels per 8-byte and 4-byte store instead of twelve byte
// stores.
inline void storeThreeBytePixels(const std::uint32_t* values, std::size_t count,
                                 std::uint8_t* out) {
    for (std::size_t k = 0; k < count; k += 4, out += 12) {
        const std::uint64_t low = std::uint64_t{values[k]} | std::uint64_t{values[k + 1]} << 24 |
                                  std::uint64_t{values[k + 2]} << 48;
        const std::uint32_t high = (values[k + 2] >> 16) | values[k + 3] << 8;
        std::memcpy(out, &low, sizeof low);
        std::memcpy(out + 8, &high, sizeof high);
    }
}

}  // namespace vexa
