// SPDX-License-Identifier: BSD-2-Clause
// PNG files written by libspng, for tests and the fuzzers' seed corpus.
#pragma once

#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace vexa::test {

// The file an encoder context wrote to its buffer, then the context freed.
inline std::vector<std::uint8_t> takeEncodedPNG(spng_ctx* context) {
    std::size_t size = 0;
    int error = 0;
    auto* bytes = static_cast<std::uint8_t*>(spng_get_png_buffer(context, &size, &error));
    std::vector<std::uint8_t> png;
    if (bytes != nullptr) png.assign(bytes, bytes + size);
    std::free(bytes);
    spng_ctx_free(context);
    return png;
}

// A PNG of width x height pixels from samples already packed as the colour type and depth lay
// them out (rows start on a byte); empty when libspng refuses them.
inline std::vector<std::uint8_t> encodePNG(std::uint32_t width, std::uint32_t height,
                                           std::uint8_t colourType, std::uint8_t depth,
                                           std::uint8_t interlace,
                                           std::span<const std::uint8_t> samples) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{width, height, depth, colourType, 0, 0, interlace};
    spng_set_ihdr(context, &header);
    if (spng_encode_image(context, samples.data(), samples.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE) != 0) {
        spng_ctx_free(context);
        return {};
    }
    return takeEncodedPNG(context);
}

}  // namespace vexa::test
