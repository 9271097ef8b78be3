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
    BitWriter() = default;
    // Bits go on after these bytes (a file's header, say).
    explicit BitWriter(std::vector<std::uint8_t> start) : bytes_(std::move(start)) {}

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

    // Appends every bit written to other, in order.
    void append(const BitWriter& other) {
        const std::vector<std::uint8_t>& more = other.bytes_;
        if (pending_ == 0) {
            bytes_.insert(bytes_.end(), more.begin(), more.end());
        } else {
            std::size_t i = 0;
            for (; i + 4 <= more.size(); i += 4) {
                put(std::uint32_t{more[i]} << 24 | std::uint32_t{more[i + 1]} << 16 |
                        std::uint32_t{more[i + 2]} << 8 | more[i + 3],
                    32);
            }
            for (; i < more.size(); ++i) put(more[i], 8);
        }
        put(static_cast<std::uint32_t>(other.window_), other.pending_);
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
