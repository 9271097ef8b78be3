// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/lossy_threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vexa {
namespace {

// A hint to the processor that this thread waits in a loop.
inline void relaxInSpin() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A ring of kQueuedBlockRows slots of parsed block rows. One thread fills slots in row order, the
// other takes them in the same order.
// - The rebuilding thread, waiting for a row, spins for a while before it sleeps: a block row
//   parses in microseconds, less than a sleep and a wake-up take on a busy machine.
// - The parsing thread, finding the ring full, is ahead: it sleeps at once, and is woken only when
//   half the ring is free again, so that it parses several rows per wake-up.
// Each side sleeps only on its own condition, so each change wakes only the other side, and only
// when it sleeps and now may go on.
class ParsedRowQueue {
  public:
    ParsedRowQueue(std::span<ParsedBlock> slots, std::size_t blocksPerRow)
        : slots_(slots), blocksPerRow_(blocksPerRow) {}

    // The slot for the next row to parse, once the rebuilding stage has freed it; empty when the
    // rebuilding stage has stopped.
    std::span<ParsedBlock> slotToFill() {
        if (filled_ - taken_ == kQueuedBlockRows) {
            sleepUntil(parserSleeps_, [&] { return stopped_ || halfFree(); });
        }
        return stopped_ ? std::span<ParsedBlock>{} : slotOf(filled_);
    }
    void filled() { change(filled_, filled_ + 1, rebuilderSleeps_); }
    // No more rows will come.
    void close() { change(closed_, true, rebuilderSleeps_); }

    // The next parsed row, or empty once the queue is closed and drained (closed_ is set after
    // the last row is counted).
    std::span<const ParsedBlock> nextToRebuild() {
        const auto ready = [&] { return closed_ || taken_ < filled_; };
        const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
        for (unsigned spin = 1; !ready(); ++spin) {
            relaxInSpin();
            if (spin % 64 == 0 && std::chrono::steady_clock::now() > deadline) {
                sleepUntil(rebuilderSleeps_, ready);
                break;
            }
        }
        return taken_ < filled_ ? slotOf(taken_) : std::span<ParsedBlock>{};
    }
    void rebuilt() {
        taken_ = taken_ + 1;
        if (halfFree()) wake(parserSleeps_);
    }
    // The rebuilding stage takes no more rows.
    void stop() { change(stopped_, true, parserSleeps_); }

  private:
    static constexpr auto kSpinTime = std::chrono::microseconds(50);

    std::span<ParsedBlock> slotOf(std::size_t row) const {
        return slots_.subspan((row % kQueuedBlockRows) * blocksPerRow_, blocksPerRow_);
    }
    bool halfFree() const { return filled_ - taken_ <= kQueuedBlockRows / 2; }

    template <class Ready>
    void sleepUntil(std::atomic<bool>& sleeps, Ready ready) {
        std::unique_lock lock(mutex_);
        sleeps = true;
        changed_.wait(lock, ready);
        sleeps = false;
    }

    template <class Value>
    void change(std::atomic<Value>& value, Value next, std::atomic<bool>& otherSleeps) {
        value = next;
        wake(otherSleeps);
    }
    // Sequentially consistent: either the sleeper's flag comes before the change, and the change
    // wakes it (behind the mutex, so not before it sleeps), or after, and the sleeper's last look
    // finds the change.
    void wake(const std::atomic<bool>& sleeps) {
        if (!sleeps) return;
        { const std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

    std::span<ParsedBlock> slots_;
    std::size_t blocksPerRow_;
    std::atomic<std::size_t> filled_ = 0;  // each changed by one thread only
    std::atomic<std::size_t> taken_ = 0;
    std::atomic<bool> closed_ = false;
    std::atomic<bool> stopped_ = false;
    std::atomic<bool> parserSleeps_ = false;
    std::atomic<bool> rebuilderSleeps_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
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
