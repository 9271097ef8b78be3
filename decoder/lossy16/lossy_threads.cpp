// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/lossy_threads.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vexa {
namespace {

// A ring of kQueuedBlockRows slots of parsed block rows. One thread fills slots in row order, the
// other takes them in the same order; at most one of them waits at a time (a full ring and an
// empty one exclude each other), so one condition variable serves both.
class ParsedRowQueue {
  public:
    ParsedRowQueue(std::span<ParsedBlock> slots, std::size_t blocksPerRow)
        : slots_(slots), blocksPerRow_(blocksPerRow) {}

    // The slot for the next row to parse, once the rebuilding stage has freed it; empty when the
    // rebuilding stage has stopped.
    std::span<ParsedBlock> slotToFill() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || filled_ - taken_ < kQueuedBlockRows; });
        return stopped_ ? std::span<ParsedBlock>{} : slotOf(filled_);
    }
    void filled() {
        update([&] { ++filled_; });
    }
    // No more rows will come.
    void close() {
        update([&] { closed_ = true; });
    }

    // The next parsed row, or empty once the queue is closed and drained.
    std::span<const ParsedBlock> nextToRebuild() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || taken_ < filled_; });
        return taken_ < filled_ ? slotOf(taken_) : std::span<ParsedBlock>{};
    }
    void rebuilt() {
        update([&] { ++taken_; });
    }
    // The rebuilding stage takes no more rows.
    void stop() {
        update([&] { stopped_ = true; });
    }

  private:
    std::span<ParsedBlock> slotOf(std::size_t row) const {
        return slots_.subspan((row % kQueuedBlockRows) * blocksPerRow_, blocksPerRow_);
    }
    template <class Change>
    void update(Change change) {
        {
            const std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_one();
    }

    std::span<ParsedBlock> slots_;
    std::size_t blocksPerRow_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;
    std::size_t taken_ = 0;
    bool closed_ = false;
    bool stopped_ = false;
};

// The parsing stage: the rows in order up to the first that holds a fault, which is not queued.
void parseRows(BlockRowParser& parser, ParsedRowQueue& queue, std::size_t blockRows) {
    for (std::size_t row = 0; row < blockRows && parser.canGoOn(); ++row) {
        const std::span<ParsedBlock> slot = queue.slotToFill();
        if (slot.empty() || !parser.parse(row, slot)) break;
        queue.filled();
    }
    queue.close();
}

// Starts the parsing thread; an empty thread when the system has none to give.
std::jthread startParsing(BlockRowParser& parser, ParsedRowQueue& queue, std::size_t blockRows) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A WebAssembly build without threads could only fail to start one.
    static_cast<void>(parser);
    static_cast<void>(queue);
    static_cast<void>(blockRows);
    return {};
#else
    try {
        return std::jthread([&parser, &queue, blockRows] { parseRows(parser, queue, blockRows); });
    } catch (const std::system_error&) {
        return {};
    }
#endif
}

// Frees the parsing thread from a wait whichever way the rebuilding stage leaves; declared after
// the thread, so that this runs before the thread is joined.
class StopOnExit {
  public:
    explicit StopOnExit(ParsedRowQueue& queue) : queue_(queue) {}
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;
    ~StopOnExit() { queue_.stop(); }

  private:
    ParsedRowQueue& queue_;
};

}  // namespace

std::optional<LossyPlanesEnd> decodeLossyPlanesInWindowOnTwoThreads(LossyContext& context,
                                                                    std::span<ParsedBlock> queue,
                                                                    const BlockRowSink& sink) {
    const std::size_t stride = context.paddedWidth;
    const std::size_t blockRows = context.paddedHeight / 4;
    BlockRowParser parser(context);
    ParsedRowQueue rows(queue, stride / 4);
    {
        std::jthread parsing = startParsing(parser, rows, blockRows);
        if (!parsing.joinable()) return std::nullopt;
        const StopOnExit stop(rows);
        for (std::size_t row = 0;; ++row) {
            const std::span<const ParsedBlock> blocks = rows.nextToRebuild();
            if (blocks.empty()) break;
            rebuildBlockRow(context, kLossyWindowRowsAbove * stride, row, blocks);
            rows.rebuilt();
            sink(row);
            moveLossyWindow(context);
        }
    }
    return parser.finish(context, blockRows);
}

}  // namespace vexa
