// SPDX-License-Identifier: BSD-2-Clause
// A decoded picture turned into the bytes of its output file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/picture_decode.h"

namespace vexa::cli {

// The layout a format is decoded into: BMP takes its rows straight from the decoder.
PixelLayout layoutFor(OutputFormat format, bool nativeDepth);

class EncodedOutput {
  public:
    // The file's bytes in order; they point into the output and the picture.
    std::vector<std::span<const std::uint8_t>> blocks() const;
    std::vector<std::uint8_t> header;
    std::span<const std::uint8_t> body;
    ByteBuffer ownedBody;  // samples made for the output (16-bit native samples)
};

// False with a reason when memory runs out or PNG encoding fails.
bool encodeOutput(OutputFormat format, const DecodedPicture& picture, bool nativeDepth,
                  int pngLevel, EncodedOutput& output, std::string* reason);

}  // namespace vexa::cli
