// SPDX-License-Identifier: BSD-2-Clause
// The windowed block walk on two threads: a second thread parses block rows a few ahead of the
// caller's thread, which rebuilds them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "decoder/lossy16/lossy_bitstream.h"

namespace vexa {

// Parsed block rows that may wait between the two stages: enough that the parsing stage, when
// it is ahead, sleeps once per six rows instead of once per row, and that a stage held up for
// a few rows' time does not hold up the other. At the most words a block can take they need
// no more memory than six rows of whole coefficient blocks did.
inline constexpr std::size_t kQueuedBlockRows = 12;

// Words of the queue for planes of paddedWidth samples.
inline constexpr std::size_t queuedWords(std::size_t paddedWidth) {
    return kQueuedBlockRows * parsedRowWords(paddedWidth);
}

// decodeLossyPlanesInWindow's walk, with the same result and the same calls of sink, through
// queue (queuedWords(paddedWidth) of them). Nothing when no second thread could be started: then
// nothing has been read or written. The parsing thread may call prepare(block row), when it is
// well ahead, for a row that will reach sink, before it does.
std::optional<LossyPlanesEnd> decodeLossyPlanesInWindowOnTwoThreads(LossyContext& context,
                                                                    std::span<std::uint16_t> queue,
                                                                    const BlockRowSink& sink,
                                                                    const BlockRowSink& prepare);

}  // namespace vexa
