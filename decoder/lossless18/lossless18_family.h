// SPDX-License-Identifier: BSD-2-Clause
// What the 18-bit family brings to the shared region walk: pixel words, the delta table, escapes
// of 18 raw bits inside the bitstream, and sums that wrap at 32 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/common/bit_reader.h"
#include "decoder/common/pixel_code.h"
#include "decoder/lossless18/delta_table18.h"

namespace vexa {

// Escaped pixels carry their 18 raw bits inside the bitstream, so the widest code is 4 + 18 bits.
struct Lossless18Family {
    using Pixel = std::uint32_t;
    static constexpr int kRawBits = 18;
    static constexpr int kMaxCodeBits = 4 + kRawBits;
    static constexpr bool kRefillsBeforeLastSkip = true;

    const DeltaTable& deltas = deltaTable18;

    // Sums are kept unmasked and wrap at 32 bits.
    static Pixel add(Pixel predictor, std::int32_t delta) {
        return predictor + static_cast<std::uint32_t>(delta);
    }

    // The block decoder refills once per row of table codes, so the raw bits take a refill of
    // their own; what is left after them still covers the row's remaining codes.
    static Pixel escape(BitReader& reader) {
        reader.refill();
        return reader.read(kRawBits);
    }

    // An escape in a row's last code, told after the row's refill: its raw bits are in the window
    // already, and the refill after them leaves the next row as a table code would.
    static Pixel escapeAfterRefill(BitReader& reader) {
        const Pixel value = reader.read(kRawBits);
        reader.refill();
        return value;
    }

    // The delta of the code that the next 12 bits start with (0 for an escape).
    static std::int32_t deltaOfCode(std::uint32_t next12) { return kDeltaByCode[next12]; }

    static bool failed() { return false; }

  private:
    static constexpr auto kDeltaByCode = [] {
        std::array<std::int32_t, 1u << kPixelCodePeekBits> byCode{};
        for (std::size_t bits = 0; bits < byCode.size(); ++bits) {
            const std::uint16_t slot = kPixelCodes[bits].slot;
            byCode[bits] = slot == kEscapeSlot ? 0 : deltaTable18[slot];
        }
        return byCode;
    }();
};

}  // namespace vexa
