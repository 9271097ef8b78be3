// SPDX-License-Identifier: BSD-2-Clause
// The Vexa container header, read and written in one place so that every reader and the encoder
// agree on it byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vexa {

inline constexpr std::array<std::uint8_t, 4> kMagic = {'V', 'X', 'I', 'M'};
inline constexpr std::uint8_t kVersion16 = 0x65;
inline constexpr std::uint8_t kVersion18 = 0x0A;
inline constexpr std::size_t kHeaderSize16 = 16;  // bitstream of the 16-bit family starts here
inline constexpr std::size_t kHeaderSize18 = 12;  // bitstream of the 18-bit family starts here
inline constexpr std::size_t kTypeOffset = 8;
inline constexpr std::size_t kQpOffset = 10;

enum ImageType : int { kType16Bit = 1, kType18Bit = 2, kTypeOldEncoder = 3 };

inline constexpr std::uint8_t kTableSelectB = 2;

struct ImageHeader {
    std::array<std::uint8_t, 4> magic = kMagic;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::uint8_t type = 0;
    std::uint8_t lossyFlag = 0;
    std::uint8_t tableSelectOrQp = 0;  // lossless: tableSelect; lossy: qp
    std::uint8_t version = 0;
    std::uint32_t escapeOffset = 0;  // lossless 16-bit only
};

// Reads the header fields from the first bytes of a file. Fields that lie beyond the end of
// bytes keep their defaults; callers check the length they need first.
ImageHeader readImageHeader(std::span<const std::uint8_t> bytes);

bool hasMagic(const ImageHeader& header);

// Writes the 16 header bytes of the 16-bit family, or the first 12 of them for the 18-bit family.
void writeImageHeader(const ImageHeader& header, std::span<std::uint8_t> out);

}  // namespace vexa
