// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/lossy16/lossy_threads.h"

#include <algorithm>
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

// The two stages over a ring of kQueuedBlockRows slots of parsed block rows, filled and taken in
// row order.
// - The parsing thread parses ahead. Finding the ring full, it sleeps until half of it is free,
//   so that it parses several rows per wake-up.
// - The rebuilding thread (the caller's), waiting for a row, spins for about the time a row takes
//   to parse: less than a sleep and a wake-up cost. If the row is still not there and the parsing
//   thread is not in the middle of one, that thread is most likely waiting for a core, and the
//   rebuilding thread parses the row itself, and the next ones without spinning until the parsing
//   thread parses one again. On a machine with no core to spare the decode thus takes about as
//   long as on one thread.
// The parser is used by whichever thread holds parsing_. Each side sleeps on its own condition,
// and a change wakes the other side only when it sleeps.
class TwoStageWalk {
  public:
    TwoStageWalk(BlockRowParser& parser, std::span<std::uint16_t> slots, std::size_t slotWords,
                 std::size_t blocksPerRow, std::size_t blockRows, const BlockRowSink& prepare)
        : parser_(parser),
          prepare_(prepare),
          slots_(slots),
          slotWords_(slotWords),
          blockRows_(blockRows),
          spinTime_(std::max<std::chrono::nanoseconds>(
              kLeastSpin, kSpinPerBlock * static_cast<std::int64_t>(blocksPerRow))) {}

    // The parsing thread's work, until every row is parsed or the rebuilding stage stops.
    void parseAhead() {
        while (!stopped_ && !closed_) {
            if (queued() == kQueuedBlockRows) {
                sleepUntil(parserSleeps_, [&] { return stopped_ || closed_ || halfFree(); });
                continue;
            }
            const std::lock_guard lock(parsing_);
            // The rebuilding thread parses only into an empty ring, so this row still fits.
            if (!closed_) {
                // Ahead by half the ring, the parsing thread has time to spare for the
                // rebuilding stage: it prepares the row's output before handing it over.
                const std::size_t row = filled_;
                const bool ahead = !halfFree();
                if (parseRow() && ahead) prepare_(row);
                finishRow();
                parserKeepsUp_ = true;
            }
        }
    }

    // The next parsed row, or empty once every row is parsed and rebuilt (closed_ is set after
    // the last row is counted).
    std::span<const std::uint16_t> nextToRebuild() {
        const auto ready = [&] { return closed_ || taken_ < filled_; };
        for (bool spun = false; !ready();) {
            // After the parsing thread was late once, no spin waits for it until it is back.
            const bool mayTakeOver = spun || !parserKeepsUp_;
            if (mayTakeOver && parsing_.try_lock()) {
                const std::lock_guard lock(parsing_, std::adopt_lock);
                if (!ready()) {
                    parserKeepsUp_ = false;
                    parseNextRow();
                }
            } else if (!spun) {
                spinUntil(ready);
                spun = true;
            } else {
                sleepUntil(rebuilderSleeps_, ready);
                spun = false;
            }
        }
        return taken_ < filled_ ? slotOf(taken_) : std::span<std::uint16_t>{};
    }
    void rebuilt() {
        taken_ = taken_ + 1;
        if (halfFree()) wake(parserSleeps_);
    }
    // The rebuilding stage takes no more rows.
    void stop() {
        stopped_ = true;
        wake(parserSleeps_);
    }

  private:
    // About three times what a block takes to parse.
    static constexpr std::chrono::nanoseconds kLeastSpin = std::chrono::microseconds(20);
    static constexpr std::chrono::nanoseconds kSpinPerBlock{150};
    static constexpr unsigned kPausesBeforeYield = 128;

    std::span<std::uint16_t> slotOf(std::size_t row) const {
        return slots_.subspan((row % kQueuedBlockRows) * slotWords_, slotWords_);
    }
    // Rows parsed and not yet taken. Taken first: no row is taken before it is parsed, so the count
    // read after it is never below it.
    std::size_t queued() const {
        const std::size_t taken = taken_;
        return filled_ - taken;
    }
    bool halfFree() const { return queued() <= kQueuedBlockRows / 2; }

    // With parsing_ held: the next row into its slot, or the end of the rows at the first that
    // holds a fault (which is not queued) or after the last.
    void parseNextRow() {
        parseRow();
        finishRow();
    }
    // The two halves of parseNextRow: whether the next row parsed, then its handover or the end.
    bool parseRow() {
        const std::size_t row = filled_;
        parsed_ = row < blockRows_ && parser_.canGoOn() && parser_.parse(row, slotOf(row));
        return parsed_;
    }
    void finishRow() {
        if (parsed_) {
            filled_ = filled_ + 1;
        } else {
            closed_ = true;
            wake(parserSleeps_);
        }
        wake(rebuilderSleeps_);
    }

    template <class Ready>
    void spinUntil(Ready ready) const {
        const auto deadline = std::chrono::steady_clock::now() + spinTime_;
        for (unsigned spin = 1; !ready(); ++spin) {
            // Past the first microseconds, let the parsing thread have this core if it waits for
            // it.
            if (spin < kPausesBeforeYield) {
                relaxInSpin();
            } else {
                std::this_thread::yield();
            }
            if (spin % 64 == 0 && std::chrono::steady_clock::now() > deadline) return;
        }
    }

    template <class Ready>
    void sleepUntil(std::atomic<bool>& sleeps, Ready ready) {
        std::unique_lock lock(mutex_);
        sleeps = true;
        changed_.wait(lock, ready);
        sleeps = false;
    }

    // Sequentially consistent: either the sleeper's flag comes before the change, and the change
    // wakes it (behind the mutex, so not before it sleeps), or after, and the sleeper's last look
    // finds the change.
    void wake(const std::atomic<bool>& sleeps) {
        if (!sleeps) return;
        { const std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

    BlockRowParser& parser_;
    const BlockRowSink& prepare_;
    bool parsed_ = false;  // with parsing_ held: the last row parsed whole
    std::span<std::uint16_t> slots_;
    std::size_t slotWords_;
    std::size_t blockRows_;
    std::chrono::nanoseconds spinTime_;
    std::mutex parsing_;
    std::atomic<std::size_t> filled_ = 0;  // changed with parsing_ held
    std::atomic<std::size_t> taken_ = 0;   // changed by the rebuilding thread
    std::atomic<bool> closed_ = false;
    std::atomic<bool> stopped_ = false;
    std::atomic<bool> parserKeepsUp_ = false;  // the parsing thread parsed the last row
    std::atomic<bool> parserSleeps_ = false;
    std::atomic<bool> rebuilderSleeps_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The parsing thread of one decode. Whichever way the rebuilding stage leaves, the thread is freed
// from any wait and joined. (std::thread: not every standard library of the builds has jthread.)
class ParsingThread {
  public:
    explicit ParsingThread(TwoStageWalk& walk) : walk_(walk) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
        // A WebAssembly build without threads could only fail to start one.
#else
        try {
            thread_ = std::thread([&walk] { walk.parseAhead(); });
        } catch (const std::system_error&) {
            // No thread to give: started() says so.
        }
#endif
    }
    ParsingThread(const ParsingThread&) = delete;
    ParsingThread& operator=(const ParsingThread&) = delete;
    ~ParsingThread() {
        if (!thread_.joinable()) return;
        walk_.stop();
        thread_.join();
    }

    bool started() const {
        return thread_.joinable();
    }

  private:
    TwoStageWalk& walk_;
    std::thread thread_;
};

}  // namespace

std::optional<LossyPlanesEnd> decodeLossyPlanesInWindowOnTwoThreads(LossyContext& context,
                                                                    std::span<std::uint16_t> queue,
                                                                    const BlockRowSink& sink,
                                                                    const BlockRowSink& prepare) {
    const std::size_t stride = context.paddedWidth;
    const std::size_t blockRows = context.paddedHeight / 4;
    BlockRowParser parser(context);
    TwoStageWalk walk(parser, queue, parsedRowWords(stride), stride / 4, blockRows, prepare);
    {
        const ParsingThread parsing(walk);
        if (!parsing.started()) return std::nullopt;
        for (std::size_t row = 0;; ++row) {
            const std::span<const std::uint16_t> words = walk.nextToRebuild();
            if (words.empty()) break;
            rebuildBlockRow(context, kLossyWindowRowsAbove * stride, row, words);
            walk.rebuilt();
            sink(row);
            moveLossyWindow(context);
        }
    }
    return parser.finish(context, blockRows);
}

}  // namespace vexa
