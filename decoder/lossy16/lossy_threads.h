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
// it is ahead, sleeps once per three rows instead of once per row.
inline constexpr std::size_t kQueuedBlockRows = 6;

// ParsedBlocks of the queue for planes of paddedWidth samples.
inline constexpr std::size_t queuedBlocks(std::size_t paddedWidth) {
    return kQueuedBlockRows * (paddedWidth / 4);
}

// decodeLossyPlanesInWindow's walk, with the same result and the same calls of sink, through
// queue (queuedBlocks(paddedWidth) of them). Nothing when no second thread could be started: then
// nothing has been read or written.
std::optional<LossyPlanesEnd> decodeLossyPlanesInWindowOnTwoThreads(LossyContext& context,
                                                                    std::span<ParsedBlock> queue,
                                                                    const BlockRowSink& sink);

}  // namespace vexa
