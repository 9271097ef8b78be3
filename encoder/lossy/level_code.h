// SPDX-License-Identifier: BSD-2-Clause
// The lengths and bits of the lossy coefficient code at one qp: a prefix code of seven symbols
// (end of block, four short levels, two escapes with a magnitude of the qp's width) and a 4-bit
// run after every level.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decoder/lossy16/lossy_bitstream.h"
#include "encoder/bit_writer.h"

namespace vexa::lossy {

inline constexpr int kRunBits = 4;
inline constexpr int kModeBits = 3;

struct SymbolCode {
    std::uint32_t bits = 0;
    int length = 0;
};

// The code word of every coefficient symbol, read off the decoder's code tree.
inline constexpr std::array<SymbolCode, 7> kSymbolCodes = [] {
    std::array<SymbolCode, 7> codes{};
    struct Walk {
        static constexpr void from(std::size_t node, SymbolCode prefix,
                                   std::array<SymbolCode, 7>& out) {
            for (std::uint32_t bit = 0; bit < 2; ++bit) {
                const SymbolCode code{prefix.bits << 1 | bit, prefix.length + 1};
                const auto next = coefficientCodeTree[node + bit];
                if (next < 0) {
                    out[static_cast<std::size_t>(
                        coefficientSymbolMap[static_cast<std::size_t>(-next)])] = code;
                } else {
                    from(static_cast<std::size_t>(next), code, out);
                }
            }
        }
    };
    Walk::from(0, {}, codes);
    return codes;
}();

// Symbols 0, 1, 3 and 4 are the levels -2, -1, +1, +2; larger magnitudes take an escape.
inline constexpr int kShortLevelMagnitude = 2;
inline constexpr int kSymbolLevelOffset = 2;

class LevelCode {
  public:
    explicit LevelCode(int qp)
        : escapeWidth_(escapeWidthTable[static_cast<std::size_t>(qp)]),
          // An escape of width w carries magnitudes up to 2^w - 1; at width 0 only the short
          // levels exist.
          maxMagnitude_(std::max(kShortLevelMagnitude, (1 << escapeWidth_) - 1)) {}

    int maxMagnitude() const { return maxMagnitude_; }

    // Bits of a pair: the level code and its run. The run costs the same whatever its length.
    int pairBits(int level) const {
        if (std::abs(level) <= kShortLevelMagnitude) {
            return symbolCode(level + kSymbolLevelOffset).length + kRunBits;
        }
        return symbolCode(kSymbolEscapePositive).length + escapeWidth_ + kRunBits;
    }

    void putPair(BitWriter& bits, int level, int run) const {
        if (std::abs(level) <= kShortLevelMagnitude) {
            put(bits, symbolCode(level + kSymbolLevelOffset));
        } else {
            put(bits, symbolCode(level > 0 ? kSymbolEscapePositive : kSymbolEscapeNegative));
            bits.put(static_cast<std::uint32_t>(std::abs(level)), escapeWidth_);
        }
        bits.put(static_cast<std::uint32_t>(run), kRunBits);
    }

    static void putEndOfBlock(BitWriter& bits) { put(bits, symbolCode(kSymbolEndOfBlock)); }
    static int endOfBlockBits() { return symbolCode(kSymbolEndOfBlock).length; }

  private:
    static const SymbolCode& symbolCode(std::int32_t symbol) {
        return kSymbolCodes[static_cast<std::size_t>(symbol)];
    }
    static void put(BitWriter& bits, const SymbolCode& code) { bits.put(code.bits, code.length); }

    int escapeWidth_;
    int maxMagnitude_;
};

}  // namespace vexa::lossy
