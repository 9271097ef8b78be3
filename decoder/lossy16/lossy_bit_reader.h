// SPDX-License-Identifier: BSD-2-Clause
// Most-significant-bit-first reader of the lossy bitstream.
//
// The bits come from the 64-bit window of the lossless reader. Beside it the reader keeps the
// count of the format's own 32-bit reader, which starts empty and, when a field needs more bits
// than it holds, tops up with whole bytes to at least 15 bits: that count fixes how far the format
// reads ahead (bytesLoaded, bitsLeft), but never which bits a field gets. Bytes past the end of
// the file read as 0; whether any of them was consumed is answered by consumedWithinInput().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/common/bit_reader.h"

namespace vexa {

inline constexpr std::int32_t kLossyRefillTarget = 15;

class LossyBitReader {
  public:
    explicit LossyBitReader(std::span<const std::uint8_t> stream) : window_(stream, 0) {}

    // Makes the next n <= 32 bits available to peek().
    void ensure(int n) { window_.ensure(n); }
    std::uint32_t peek(int n) const { return window_.peek(n); }

    // Consumes a field of n bits read at once (a mode, a run, an escape magnitude).
    void consumeField(std::int32_t n) {
        if (bitCount_ < n) bitCount_ += 8 * (((kLossyRefillTarget - 1 - bitCount_) >> 3) + 1);
        bitCount_ -= n;
        window_.skip(n);
    }

    // consumeField where a count below n always tops up by two bytes: a field of n <= 7 (the
    // count is never negative, so below n it is at most 6), or a code of n <= 16 read one bit at
    // a time (the format tops up only at a bit that finds the count at 0, and then by two bytes).
    void consumeTwoByteTopUp(std::int32_t n) {
        if (bitCount_ < n) bitCount_ += 16;
        bitCount_ -= n;
        window_.skip(n);
    }

    // An n-bit field, 0 <= n <= 11. A field of width 0 fetches nothing and is 0.
    std::uint32_t readField(std::int32_t n) {
        if (n == 0) return 0;
        window_.ensure(n);
        const std::uint32_t value = window_.peek(n);
        consumeField(n);
        return value;
    }

    // Unread bits of the format's reader: 0 to 22.
    std::int32_t bitCount() const { return bitCount_; }
    // Bytes the format's reader has fetched from the start of the stream.
    std::size_t bytesLoaded() const {
        return static_cast<std::size_t>(
            (window_.consumedBits() + static_cast<std::uint64_t>(bitCount_)) / 8);
    }
    // Bytes that hold at least one consumed bit.
    std::size_t consumedBytes() const {
        return static_cast<std::size_t>((window_.consumedBits() + 7) / 8);
    }
    bool consumedWithinInput() const { return window_.consumedWithinInput(); }

  private:
    BitReader window_;
    std::int32_t bitCount_ = 0;
};

}  // namespace vexa
