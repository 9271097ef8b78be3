// SPDX-License-Identifier: BSD-2-Clause
// The lossless pixel code shared by both families: "same as predictor" (1), a table delta
// (0, 3-bit class k < 7, k + 2 suffix bits) or an escape (0 111, then the family's raw value).
#pragma once

#include <array>
#include <cstdint>

#include "decoder/common/bit_reader.h"
#include "decoder/common/delta_table.h"

namespace vexa {

// What the next 12 bits of the stream start with: the code's length, and the delta table slot it
// selects (0 for "same as predictor", kEscapeSlot for an escape).
struct PixelCode {
    std::uint16_t slot;
    std::uint8_t length;
};

inline constexpr int kPixelCodePeekBits = 12;  // the longest delta code
inline constexpr std::uint16_t kSameSlot = 0;
inline constexpr std::uint16_t kEscapeSlot = 1;
inline constexpr int kEscapeClass = 7;
// An escape is told by its first four bits alone, 0 111.
inline constexpr std::uint32_t kEscapeFirst4 = kEscapeClass;

constexpr PixelCode classifyPixelCode(std::uint32_t next12) {
    if (next12 & 0x800) return {kSameSlot, 1};
    const auto deltaClass = static_cast<int>((next12 >> 8) & 7);
    if (deltaClass == kEscapeClass) return {kEscapeSlot, 4};
    const int suffixBits = deltaClass + 2;
    const auto suffix = (next12 >> (8 - suffixBits)) & ((1u << suffixBits) - 1);
    return {static_cast<std::uint16_t>((4u << deltaClass) + suffix),
            static_cast<std::uint8_t>(4 + suffixBits)};
}

inline constexpr auto kPixelCodes = [] {
    std::array<PixelCode, 1u << kPixelCodePeekBits> codes{};
    for (std::uint32_t bits = 0; bits < codes.size(); ++bits) codes[bits] = classifyPixelCode(bits);
    return codes;
}();

// The length of a pixel code from its first four bits alone, one nibble per value of those bits:
// 1 after a leading 1, 4 for an escape (0111), else 6 + the class. Reading it from a constant
// instead of the table keeps the table load off the chain from one code to the next.
inline constexpr std::uint64_t kCodeLengthNibbles = [] {
    std::uint64_t nibbles = 0;
    for (std::uint32_t first4 = 0; first4 < 16; ++first4) {
        nibbles |= std::uint64_t{classifyPixelCode(first4 << 8).length} << (4 * first4);
    }
    return nibbles;
}();

constexpr int pixelCodeLength(std::uint32_t first4) {
    return static_cast<int>((kCodeLengthNibbles >> (4 * first4)) & 15);
}

static_assert([] {
    for (std::uint32_t bits = 0; bits < kPixelCodes.size(); ++bits) {
        if (pixelCodeLength(bits >> 8) != kPixelCodes[bits].length) return false;
        if ((kPixelCodes[bits].slot == kEscapeSlot) != (bits >> 8 == kEscapeFirst4)) return false;
    }
    return true;
}());

// Decodes one pixel against its predictor: the reference form, which edge regions use. Family
// supplies the pixel type, the widest code (kMaxCodeBits), the delta table, the escape and the
// wrapping addition.
template <class Family>
typename Family::Pixel decodePixel(Family& family, BitReader& reader,
                                   typename Family::Pixel predictor) {
    reader.ensure(Family::kMaxCodeBits);
    const PixelCode code = kPixelCodes[reader.peek(kPixelCodePeekBits)];
    reader.skip(code.length);
    if (code.slot == kEscapeSlot) [[unlikely]] {
        return family.escape(reader);
    }
    return Family::add(predictor, family.deltas[code.slot]);
}

}  // namespace vexa
