// SPDX-License-Identifier: BSD-2-Clause
// Most-significant-bit-first reader over a byte span, with a 64-bit window.
//
// The bounds test happens once per refill: while 8 bytes remain, a refill is one unaligned load;
// near the end, bytes are taken one at a time and bytes past the end read as 0. Whether decoding
// consumed any of those stand-in bits is answered once, by consumedBits(), instead of by checks
// scattered through the decoders.
//
// After a refill every bit of the window is the stream's, counted or not: below count() lie the
// bits that follow, so a code can be told from the window while fewer than 64 bits have been
// skipped since the refill, even where count() is smaller than the code.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "decoder/core/force_inline.h"

namespace vexa {

// A refill loads 8 bytes at once and swaps them into the window's order.
static_assert(std::endian::native == std::endian::little);

class BitReader {
  public:
    // Bits 56 or more are in the window after every refill.
    static constexpr int kBitsAfterRefill = 56;

    BitReader(std::span<const std::uint8_t> file, std::size_t start)
        : data_(file.data()),
          size_(file.size()),
          wideLoadLimit_(size_ >= 8 ? size_ - 7 : 0),
          start_(start),
          next_(start) {
        refill();
    }

    // Tops the window up to at least kBitsAfterRefill bits.
    void refill() {
        if (next_ < wideLoadLimit_) {
            refillWide();
        } else {
            refillNearEnd();
        }
    }

    void ensure(int n) {
        if (count_ < n) refill();
    }

    // refill() always inlined, its rare path near the end of the file on a copy: a loop whose
    // reader never has its address taken can keep the whole reader in registers.
    VEXA_FORCE_INLINE void refillInRegisters() {
        if (next_ < wideLoadLimit_) [[likely]] {
            refillWide();
        } else {
            *this = refilledNearEnd(*this);
        }
    }
    VEXA_FORCE_INLINE void ensureInRegisters(int n) {
        if (count_ < n) refillInRegisters();
    }

    // The next n bits (1 <= n <= 32) without consuming them; requires count() >= n.
    std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(bits_ >> (64 - n)); }

    void skip(int n) {
        bits_ <<= n;
        count_ -= n;
    }

    // Takes back the last bit skipped, which was a 1; the window keeps only the stream's bits.
    void unskipOne() {
        bits_ = (bits_ >> 1) | (std::uint64_t{1} << 63);
        ++count_;
    }
    std::uint32_t read(int n) {
        const std::uint32_t value = peek(n);
        skip(n);
        return value;
    }

    int count() const { return count_; }

    // Takes the position of a copy that has read on from this reader's position. Only the fields
    // that reading changes are stored, one by one: a copy of the whole reader is made of
    // overlapping wide stores that later loads of single fields cannot be forwarded from.
    void continueFrom(const BitReader& copy) {
        next_ = copy.next_;
        bits_ = copy.bits_;
        count_ = copy.count_;
    }

    std::uint64_t consumedBits() const {
        return static_cast<std::uint64_t>(next_ - start_) * 8 - static_cast<std::uint64_t>(count_);
    }

    // One past the last file byte that holds a consumed bit.
    std::uint64_t endOffset() const { return start_ + (consumedBits() + 7) / 8; }

    // True when every consumed bit lies inside the file.
    bool consumedWithinInput() const {
        const std::uint64_t consumedBytes = (consumedBits() + 7) / 8;
        return consumedBytes == 0 || (start_ <= size_ && consumedBytes <= size_ - start_);
    }

  private:
    static std::uint64_t loadBigEndian64(const std::uint8_t* p) {
        std::uint64_t value;
        std::memcpy(&value, p, sizeof value);
        return byteswap64(value);
    }

    static constexpr std::uint64_t byteswap64(std::uint64_t v) {
        v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
        v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
        return (v << 32) | (v >> 32);
    }

    // One load of 8 bytes, all of them inside the input.
    VEXA_FORCE_INLINE void refillWide() {
        bits_ |= loadBigEndian64(data_ + next_) >> count_;
        next_ += static_cast<unsigned>(63 - count_) >> 3;
        count_ |= 56;
    }

    VEXA_NO_INLINE static BitReader refilledNearEnd(BitReader reader) {
        reader.refillNearEnd();
        return reader;
    }

    void refillNearEnd() {
        while (count_ < kBitsAfterRefill) {
            bits_ |= std::uint64_t{byteAt(next_)} << (56 - count_);
            ++next_;
            count_ += 8;
        }
        // The uncounted bits below, as a wide load leaves them.
        bits_ |= std::uint64_t{byteAt(next_)} >> (count_ - 56);
    }

    std::uint8_t byteAt(std::size_t offset) const { return offset < size_ ? data_[offset] : 0; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t wideLoadLimit_;  // a wide load may start below this: 8 bytes remain from there
    std::size_t start_;
    std::size_t next_;        // next byte to load; may pass the end, where bytes read as 0
    std::uint64_t bits_ = 0;  // unread bits, earliest at bit 63
    int count_ = 0;           // unread bits in bits_
};

}  // namespace vexa
