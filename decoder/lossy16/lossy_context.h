// Lossy decoder of the 16-bit family: set-up, the context that its stages share, and packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/lossy16/dequant_tables.h"

namespace vexa {

inline constexpr std::int32_t kMaxQp = 51;

// Module-level record of the image being decoded. Sizes and offsets are size_t: a plane of
// 32768 x 32768 samples puts twoPlaneSize beyond 32-bit signed range.
struct LossyContext {
    std::size_t paddedWidth = 0;  // also the row stride of every plane
    std::size_t paddedHeight = 0;
    std::size_t planeSize = 0;
    std::size_t twoPlaneSize = 0;
    std::size_t rowOffset2 = 0;  // block top row -> its third row
    std::size_t rowOffset3 = 0;  // block top row -> its fourth row
    std::span<std::uint8_t> planeR;
    std::span<std::uint8_t> planeG;
    std::span<std::uint8_t> planeB;
    std::span<std::uint16_t> output;
    std::int32_t qp = 0;
    std::int32_t qpDiv6 = 0;
    std::int32_t qpMod6 = 0;
    const DequantTable* dequantTable = &kDequantTables[0];
    std::int32_t roundingConstant = 32;
    std::span<const std::uint8_t> stream;  // from file offset 16 to the end of the file
    std::size_t bytesLoaded = 0;           // bitstream bytes fetched by the reader
    std::int32_t bitsLeft = 0;             // bits fetched but unread after the last block
};

namespace detail {
extern LossyContext lossyContext;
}  // namespace detail

// Decodes a lossy image into width x height RGB565 values (sizes from the family's module state).
// Returns the number of file bytes the image occupies, header included, or -1.
int decodeLossy(std::span<const std::uint8_t> file, std::span<std::uint16_t> output);

}  // namespace vexa
