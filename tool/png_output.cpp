// SPDX-License-Identifier: BSD-2-Clause
#include "tool/png_output.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace vexa {
namespace {

// Turns RGB rows into a complete PNG in memory. encodePNG creates a libspng encoder, has configure
// set its header and options, then encodes all samples in one call. The first libspng error skips
// the later steps and becomes the message.
struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
// The caller owns the buffer libspng returns, allocated with malloc by default, so it needs free.
struct MallocDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

int configure(spng_ctx* context, const RgbRows& image, int level) {
    spng_ihdr header{};
    header.width = image.width;
    header.height = image.height;
    header.bit_depth = static_cast<std::uint8_t>(image.bitsPerSample);
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int error = spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    if (error == 0) error = spng_set_ihdr(context, &header);
    if (error == 0) error = spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, level);
    // Red alone decides: {0, 0, 0} writes no sBIT chunk, {5, 6, 5} writes one.
    if (error == 0 && image.significantBits[0] != 0) {
        spng_sbit bits{};
        bits.red_bits = static_cast<std::uint8_t>(image.significantBits[0]);
        bits.green_bits = static_cast<std::uint8_t>(image.significantBits[1]);
        bits.blue_bits = static_cast<std::uint8_t>(image.significantBits[2]);
        error = spng_set_sbit(context, &bits);
    }
    return error;
}

}  // namespace

std::vector<std::uint8_t> encodePNG(const RgbRows& image, int level, std::string* error) {
    const std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        *error = "out of memory";
        return {};
    }
    int result = configure(context.get(), image, level);
    if (result == 0) {
        // The length must match the header: 4 by 2 pixels at 8 bits take 24 bytes.
        result = spng_encode_image(context.get(), image.samples.data(), image.samples.size(),
                                   SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    }
    std::size_t size = 0;
    // After a failed step no buffer is requested, so result keeps that step's code.
    const std::unique_ptr<void, MallocDeleter> png(
        result == 0 ? spng_get_png_buffer(context.get(), &size, &result) : nullptr);
    if (!png) {
        *error = std::string("PNG encoding failed: ") + spng_strerror(result);
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(png.get());
    // Copies the bytes before png frees them.
    return {bytes, bytes + size};
}

}  // namespace vexa
