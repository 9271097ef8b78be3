// SPDX-License-Identifier: BSD-2-Clause
// Most-significant-bit-first writer: the exact inverse of the decoders' bit readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vexa {

class BitWriter {
  public:
    // Appends the low count bits of value (0 <= count <= 32), most significant first.
    void put(std::uint32_t value, int count) {
        if (count == 0) return;
        window_ = (window_ << count) | (value & lowMask(count));
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            bytes_.push_back(static_cast<std::uint8_t>(window_ >> pending_));
        }
        window_ &= lowMask(pending_);
    }

    std::size_t bitCount() const { return 8 * bytes_.size() + static_cast<std::size_t>(pending_); }

    // The bytes written, the last one padded with 0 bits.
    std::vector<std::uint8_t> finish() {
        if (pending_ > 0) put(0, 8 - pending_);
        return std::move(bytes_);
    }

  private:
    static std::uint64_t lowMask(int count) { return (std::uint64_t{1} << count) - 1; }

    std::vector<std::uint8_t> bytes_;
    std::uint64_t window_ = 0;  // the pending bits in its low pending_ bits
    int pending_ = 0;           // 0..7 between calls
};

}  // namespace vexa
