// SPDX-License-Identifier: BSD-2-Clause
// Helpers for the lossy decoder tests: lossy files from bit strings, and the decoder's context.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

}  // namespace vexa::test
