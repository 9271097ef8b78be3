// SPDX-License-Identifier: BSD-2-Clause
// Decode, encode again, decode again. Any input that decodes as a lossless image is re-encoded
// from its widened RGB888 pixels in the same family (16-bit under each table choice, picked by
// the input's length) and must come back pixel for pixel: widening leaves the new low bits 0, so
// the encoder's narrowing loses nothing. A lossy image is re-encoded lossy at its own qp, which
// must give a file of the same sizes that decodes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoder/image_header.h"
#include "encoder/encoder.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/decode_to_rgb.h"
#include "tool/bmp_output.h"
#include "vexa/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexa;
    const std::span<const std::uint8_t> file(data, size);
    const RgbImage original = test::decodeToRGB(file);
    if (original.width == 0) return 0;

    const ImageHeader header = readImageHeader(file);
    EncodeOptions options;
    if (header.type == kType18Bit) {
        options.mode = EncodeMode::kLossless18;
    } else if (header.lossyFlag == 0) {
        options.mode = EncodeMode::kLossless16;
        constexpr TableChoice kTables[] = {TableChoice::kAutomatic, TableChoice::kA,
                                           TableChoice::kB};
        options.table = kTables[size % 3];
    } else {
        options.mode = EncodeMode::kLossy;
        options.qp = header.tableSelectOrQp;
    }
    const std::vector<std::uint8_t> encoded = encodeImage(original, options);
    VEXA_FUZZ_CHECK(!encoded.empty());
    const RgbImage decoded = test::decodeToRGB(encoded);
    VEXA_FUZZ_CHECK(decoded.width == original.width && decoded.height == original.height);
    if (options.mode != EncodeMode::kLossy) VEXA_FUZZ_CHECK(decoded.rgb == original.rgb);
    return 0;
}
