// SPDX-License-Identifier: BSD-2-Clause
// Samples of the three codings and a decoder that cleans up, for the C interface tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/encoder.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/support/test_files.h"
#include "vexa/vexa.h"

namespace vexa::test {

struct DecoderFree {
    void operator()(vexa_decoder* decoder) const { vexa_decoder_free(decoder); }
};
using Decoder = std::unique_ptr<vexa_decoder, DecoderFree>;

inline Decoder newDecoder(const vexa_allocator* allocator = nullptr) {
    return Decoder(vexa_decoder_new(allocator));
}

struct Sample {
    const char* name;
    Bytes file;
};

// One encoder-made file per coding, with sides that are not multiples of 4 so that every kind of
// region is in it, and enough escapes and coefficients to fill many bytes.
inline std::vector<Sample> samples(int width = 37, int height = 29) {
    const RgbImage image = structuredImage(width, height, 5);
    auto encode = [&](EncodeMode mode) {
        EncodeOptions options;
        options.mode = mode;
        options.qp = 20;
        return encodeImage(image, options);
    };
    return {{"lossless16", encode(EncodeMode::kLossless16)},
            {"lossy16", encode(EncodeMode::kLossy)},
            {"lossless18", encode(EncodeMode::kLossless18)}};
}

struct Decoded {
    vexa_status status;
    std::vector<std::uint8_t> pixels;
    vexa_report report;
    std::string message;
};

// A decode into a tightly packed buffer of the size the header asks for (or of size bytes).
inline Decoded decodeAs(vexa_decoder* decoder, const Bytes& file, vexa_format format,
                        std::uint32_t flags = 0, std::size_t size = 0) {
    vexa_info info{};
    if (size == 0 && vexa_probe(file.data(), file.size(), &info) == VEXA_OK) {
        size = vexa_decoded_size(&info, format);
    }
    Decoded decoded;
    decoded.pixels.assign(size == 0 ? 1 : size, 0xEE);
    decoded.status = vexa_decode(decoder, file.data(), file.size(), format, flags,
                                 decoded.pixels.data(), decoded.pixels.size(), 0);
    vexa_decoder_report(decoder, &decoded.report);
    decoded.message = vexa_decoder_message(decoder);
    return decoded;
}

}  // namespace vexa::test
