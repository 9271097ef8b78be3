// SPDX-License-Identifier: BSD-2-Clause
// Helpers for the lossy decoder tests and fuzzers: lossy files from bit strings, the decoder's
// context, and the coefficient code read the slow way.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One coefficient list by the code tree, a bit at a time, and each run as a field of its own: the
// reference the list readers' one-lookup pairs must match.
inline CoefficientList walkCoefficientList(LossyBitReader& reader, std::int32_t escapeWidth) {
    CoefficientList list;
    for (std::size_t i = 0; i < kCoefficientPairs; ++i) {
        const std::int32_t symbol = readCoefficientSymbol(reader);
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
