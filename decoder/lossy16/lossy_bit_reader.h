// Most-significant-bit-first reader of the lossy bitstream.
//
// It starts empty and, when a field needs more bits than it holds, tops up with whole bytes to
// at least 15 bits. That rule fixes how far it runs ahead, and so the byte count the decoder
// reports. Bytes past the end of the file read as 0; the caller decides from the count of
// consumed bytes whether any of them was used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexa {

struct LossyBitReader {
    std::span<const std::uint8_t> stream;
    std::uint32_t accumulator = 0;  // newest byte in the low 8 bits
    std::int32_t bitCount = 0;      // unread bits: the low bitCount bits of accumulator, 0..22
    std::size_t bytesLoaded = 0;    // next byte to fetch, from the start of stream
};

inline constexpr std::int32_t kLossyRefillTarget = 15;

// Reads an n-bit field, 0 <= n <= 11. A field of width 0 fetches nothing and is 0.
inline std::uint32_t readLossyBits(LossyBitReader& reader, std::int32_t n) {
    if (reader.bitCount < n) {
        do {
            const std::uint32_t byte =
                reader.bytesLoaded < reader.stream.size() ? reader.stream[reader.bytesLoaded] : 0u;
            reader.accumulator = (reader.accumulator << 8) | byte;
            ++reader.bytesLoaded;
            reader.bitCount += 8;
        } while (reader.bitCount < kLossyRefillTarget);
    }
    reader.bitCount -= n;
    return (reader.accumulator >> reader.bitCount) & ((1u << n) - 1u);
}

// Bytes that hold at least one consumed bit.
inline std::size_t consumedLossyBytes(const LossyBitReader& reader) {
    return reader.bytesLoaded - static_cast<std::size_t>(reader.bitCount / 8);
}

}  // namespace vexa
