// SPDX-License-Identifier: BSD-2-Clause
// Helpers for the lossy decoder tests and fuzzers: lossy files from bit strings, the decoder's
// context, and the coefficient code read the slow way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "decoder/lossy16/lossy_bitstream.h"
#include "decoder/lossy16/lossy_context.h"
#include "tests/support/test_files.h"
#include "vexa/decoder.h"

namespace vexa::test {

inline constexpr std::uint8_t kLossy = 1;

inline Bytes lossyFile(int width, int height, std::uint8_t qp, std::string_view stream) {
    return vexaFile(header16(width, height, qp, 0, kLossy), {bits(stream)});
}

struct LossyDecode {
    int result = 0;
    std::vector<std::uint16_t> pixels;
    std::size_t bytesLoaded = 0;
    std::int32_t bitsLeft = 0;
};

// Decodes through the family's entry, which stores the sizes that the lossy decoder reads.
inline LossyDecode decodeLossyFile(const Bytes& file, int width, int height) {
    LossyDecode decode;
    decode.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    decode.result = decodeBitstream16(file, decode.pixels);
    decode.bytesLoaded = detail::lossyContext.bytesLoaded;
    decode.bitsLeft = detail::lossyContext.bitsLeft;
    return decode;
}

constexpr std::uint16_t rgb565(int r, int g, int b) {
    return static_cast<std::uint16_t>((r / 8) << 11 | (g / 4) << 5 | (b / 8));
}

// A mid-grey pixel: every plane at 128.
inline constexpr std::uint16_t kGrey = rgb565(128, 128, 128);

// The format's own reader, literally: a 32-bit accumulator that a field finding too few bits
// tops up a byte at a time to at least 15. The reference for the counts that LossyBitReader keeps.
class FormatBitReader {
  public:
    explicit FormatBitReader(std::span<const std::uint8_t> stream) : stream_(stream) {}

    std::uint32_t readField(std::int32_t n) {
        if (n == 0) return 0;
        if (bitCount_ < n) {
            while (bitCount_ < kLossyRefillTarget) {
                const std::uint32_t byte =
                    bytesLoaded_ < stream_.size() ? stream_[bytesLoaded_] : 0;
                accumulator_ = accumulator_ << 8 | byte;
                ++bytesLoaded_;
                bitCount_ += 8;
            }
        }
        bitCount_ -= n;
        consumedBits_ += static_cast<std::size_t>(n);
        return (accumulator_ >> bitCount_) & ((1u << n) - 1);
    }

    std::int32_t bitCount() const { return bitCount_; }
    std::size_t bytesLoaded() const { return bytesLoaded_; }
    std::size_t consumedBytes() const { return (consumedBits_ + 7) / 8; }
    bool consumedWithinInput() const { return consumedBytes() <= stream_.size(); }

  private:
    std::span<const std::uint8_t> stream_;
    std::uint32_t accumulator_ = 0;
    std::int32_t bitCount_ = 0;
    std::size_t bytesLoaded_ = 0;
    std::size_t consumedBits_ = 0;
};

// One coefficient list by the code tree, a bit at a time, and each run as a field of its own,
// through the format's own reader: the reference the list readers must match.
inline CoefficientList walkCoefficientList(FormatBitReader& reader, std::int32_t escapeWidth) {
    CoefficientList list;
    for (std::size_t i = 0; i < kCoefficientPairs; ++i) {
        std::size_t node = 0;
        std::int32_t symbol = 0;
        for (;;) {
            const std::int32_t next = coefficientCodeTree[node + reader.readField(1)];
            if (next < 0) {
                symbol = coefficientSymbolMap[static_cast<std::size_t>(-next)];
                break;
            }
            node = static_cast<std::size_t>(next);
        }
        if (symbol == kSymbolEndOfBlock) break;
        const bool escape = symbol == kSymbolEscapePositive || symbol == kSymbolEscapeNegative;
        const auto magnitude =
            static_cast<std::int32_t>(escape ? reader.readField(escapeWidth) : 0);
        list.levels[i] = !escape                           ? symbol - 2
                         : symbol == kSymbolEscapePositive ? magnitude
                                                           : -magnitude;
        list.runs[i] = static_cast<std::int32_t>(reader.readField(4));
    }
    return list;
}

}  // namespace vexa::test
