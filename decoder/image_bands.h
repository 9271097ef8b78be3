// SPDX-License-Identifier: BSD-2-Clause
// decodeImage band by band, for a converter that never holds the whole image: the same checks,
// the same result, the same message for type 3 and the same module state, but the pixels go to a
// sink a few rows at a time, in decodeImage's layout (type 1: RGB565 values, type 2: 18RGB
// pixels), top band first.
#pragma once

#include "decoder/core/band_sink.h"
#include "vexa/decoder.h"

namespace vexa {

// The layout of type 2's bands: decodeImage's 18RGB bytes, or the decoder's pixel words for a
// caller that widens them in one pass (see core::decodeLossless18WordBands). Type 1 ignores it.
enum class BandLayout { kImage, kWords18 };

// True when decodeImage would have returned an image. The sizes are stored before the first band;
// when the decode fails, the bands already handed on are the rows before the fault.
bool decodeImageBands(ByteSpan file, int type, int* width, int* height, const core::BandSink& sink,
                      BandLayout layout = BandLayout::kImage);

}  // namespace vexa
