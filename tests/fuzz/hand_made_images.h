// SPDX-License-Identifier: BSD-2-Clause
// Lossless images of any size whose pixels are known without a decoder: the first region escapes
// its first pixel to a raw value V and repeats its predictor everywhere else, every other region
// is a fill. In an image 4 pixels wide everything becomes V. In a wider one only image row 0
// does: the column-0 sources of rows 1 to 3 lie in the last region of the band, not decoded yet,
// and every later fill copies those zeros on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/test_files.h"

namespace vexa::test {

class BitWriter {
  public:
    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) putBit((value >> i) & 1);
    }
    void putOnes(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) putBit(1);
    }
    Bytes take() { return std::move(bytes_); }

  private:
    void putBit(std::uint32_t bit) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (bit != 0)
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80 >> (used_ % 8)));
        ++used_;
    }
    Bytes bytes_;
    std::size_t used_ = 0;
};

// value: an RGB565 value for the 16-bit family, an 18-bit word for the 18-bit family.
inline Bytes handMadeLossless(int width, int height, bool family18, std::uint32_t value) {
    const std::size_t regions = static_cast<std::size_t>((width + 3) / 4) * ((height + 3) / 4);
    const std::size_t firstPixels =
        static_cast<std::size_t>(std::min(width, 4) * std::min(height, 4));
    BitWriter stream;
    stream.put(0b00, 2);    // predict from the left
    stream.put(0b0111, 4);  // escape
    if (family18) stream.put(value, 18);
    stream.putOnes(firstPixels - 1);    // the rest of the region: same as the predictor
    stream.putOnes(2 * (regions - 1));  // fills
    Bytes bitstream = stream.take();
    if (family18) return vexaFile(header18(width, height), {bitstream});
    const auto escapeOffset = static_cast<std::uint32_t>(kHeaderSize16 + bitstream.size());
    return vexaFile(
        header16(width, height, 0, escapeOffset),
        {bitstream, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}});
}

// The RGB888 pixel, red first, that V widens to.
inline std::vector<std::uint8_t> widened(bool family18, std::uint32_t value) {
    if (family18) {
        return {static_cast<std::uint8_t>((value >> 12 & 63) << 2),
                static_cast<std::uint8_t>((value >> 6 & 63) << 2),
                static_cast<std::uint8_t>((value & 63) << 2)};
    }
    return {static_cast<std::uint8_t>((value >> 11 & 31) << 3),
            static_cast<std::uint8_t>((value >> 5 & 63) << 2),
            static_cast<std::uint8_t>((value & 31) << 3)};
}

}  // namespace vexa::test
