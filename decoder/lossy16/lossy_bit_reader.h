// SPDX-License-Identifier: BSD-2-Clause
// Most-significant-bit-first reader of the lossy bitstream.
//
// The bits come from the 64-bit window of the lossless reader. Beside it the reader keeps the
// count of the format's own 32-bit reader, which starts empty and, when a field needs more bits
// than it holds, tops up with whole bytes to at least 15 bits: that count fixes how far the format
// reads ahead (bytesLoaded, bitsLeft), but never which bits a field gets. Bytes past the end of
// the file read as 0; whether any of them was consumed is answered by consumedWithinInput().
//
// The count is kept lazily. A field that finds fewer than its n bits with at most 6 left (any
// field of n <= 7, and each bit of a code) tops up by exactly two bytes, and one top-up always
// covers it. So while only such fields are read, the loaded bits stay on the lattice
// loaded_ + 16k and are the smallest such value that covers the consumed bits: nothing needs
// counting per field. Only a wider field, which may top up by one byte, moves the lattice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/common/bit_reader.h"

namespace vexa {

inline constexpr std::int32_t kLossyRefillTarget = 15;
// The widest field whose top-up is always two bytes.
inline constexpr std::int32_t kTwoByteTopUpWidth = 7;

class LossyBitReader {
  public:
    explicit LossyBitReader(std::span<const std::uint8_t> stream) : window_(stream, 0) {}

    // Makes the next n <= 32 bits available to peek().
    VEXA_FORCE_INLINE void ensure(int n) { window_.ensureInRegisters(n); }
    std::uint32_t peek(int n) const { return window_.peek(n); }
    // Tops the window up to at least BitReader::kBitsAfterRefill bits, however many it holds; what
    // peek() gave before stays the same. Without a test, for loops whose test would be hard to
    // predict.
    VEXA_FORCE_INLINE void refill() { window_.refillInRegisters(); }

    // Consumes a field of n bits read at once (a mode, a run, an escape magnitude).
    VEXA_FORCE_INLINE void consumeField(std::int32_t n) {
        if (n > kTwoByteTopUpWidth) [[unlikely]] {
            loaded_ = loadedBits();
            const auto count = static_cast<std::int32_t>(loaded_ - window_.consumedBits());
            if (count < n) loaded_ += 8 * static_cast<std::uint64_t>(bytesToTopUp(count));
        }
        window_.skip(n);
    }

    // Consumes n <= 16 bits of fields that each top up by two bytes when they find too few: fields
    // of at most kTwoByteTopUpWidth bits, or codes read one bit at a time.
    void consumeTwoByteTopUp(std::int32_t n) { window_.skip(n); }
    // Takes back the last bit consumed, which was a 1 read as a code.
    void unskipOne() { window_.unskipOne(); }

    // An n-bit field, 0 <= n <= 11. A field of width 0 fetches nothing and is 0.
    VEXA_FORCE_INLINE std::uint32_t readField(std::int32_t n) {
        if (n == 0) return 0;
        window_.ensureInRegisters(n);
        const std::uint32_t value = window_.peek(n);
        consumeField(n);
        return value;
    }

    // Unread bits of the format's reader: 0 to 22.
    std::int32_t bitCount() const {
        return static_cast<std::int32_t>(loadedBits() - window_.consumedBits());
    }
    // Bytes the format's reader has fetched from the start of the stream.
    std::size_t bytesLoaded() const { return static_cast<std::size_t>(loadedBits() / 8); }
    // Bytes that hold at least one consumed bit.
    std::size_t consumedBytes() const {
        return static_cast<std::size_t>((window_.consumedBits() + 7) / 8);
    }
    bool consumedWithinInput() const { return window_.consumedWithinInput(); }

  private:
    static constexpr std::uint64_t kTwoBytes = 16;

    // Whole bytes that bring a count up to at least kLossyRefillTarget.
    static std::int32_t bytesToTopUp(std::int32_t count) {
        return ((kLossyRefillTarget - 1 - count) >> 3) + 1;
    }

    // The format's loaded bits: the smallest point of the lattice that covers the consumed bits.
    std::uint64_t loadedBits() const {
        const std::uint64_t consumed = window_.consumedBits();
        if (consumed <= loaded_) return loaded_;
        return loaded_ + (consumed - loaded_ + kTwoBytes - 1) / kTwoBytes * kTwoBytes;
    }

    BitReader window_;
    std::uint64_t loaded_ = 0;  // a point of the lattice of loaded bits
};

}  // namespace vexa
