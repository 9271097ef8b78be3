// SPDX-License-Identifier: BSD-2-Clause
#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "tool/platform.h"

namespace vexa::cli {
namespace {

// Runs a list of jobs on one or more workers and turns their outcomes into messages, report lines,
// a progress display and an exit status. runBatch builds one Run, and each worker loops in work:
// it takes a job, settles or processes it, and hands the outcome back. Jobs are dealt out by an
// atomic counter, while tallies, report and progress line change under one mutex. With several
// workers the calling thread waits and redraws; with one it does the work itself. The workers are
// joined before end reads the totals.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

struct Tally {
    std::uint64_t converted = 0;
    std::uint64_t partial = 0;
    std::uint64_t failed = 0;
    std::uint64_t skipped = 0;
};

// Everything the workers share, behind one lock.
class Run {
  public:
    Run(const std::vector<Job>& jobs, const BatchOptions& options, Report& report)
        : jobs_(jobs),
          options_(options),
          report_(report),
          progress_(!options.quiet && platform::isTerminal(stderr)) {
        counts_.filesTotal = jobs.size();
        // Sizing the inputs costs a file system query per job, so it is done only when a progress
        // line can show the total.
        if (progress_enabled()) counts_.bytesTotal = totalBytes(jobs);
    }

    // Takes the next job, or null when none is left or the run was interrupted.
    const Job* next() {
        if (interrupted()) return nullptr;
        // The atomic increment gives each index to one worker without the mutex. The counter runs
        // past the end: 10 jobs and 4 workers leave it at 14, since each worker stops at its first
        // null.
        const std::size_t index = next_.fetch_add(1);
        return index < jobs_.size() ? &jobs_[index] : nullptr;
    }

    void finish(const Job& job, const Outcome& outcome) {
        // One lock covers the report line, the counters and the messages, so the lines of two
        // files finished together do not mix.
        const std::lock_guard lock(mutex_);
        report_.add(job, outcome);
        count(outcome.status);
        counts_.filesDone += 1;
        counts_.bytesDone += outcome.size;
        if (outcome.status == Status::kFailed || outcome.status == Status::kPartial ||
            (options_.verbose && outcome.status == Status::kSkipped)) {
            message(job.input.path + ": " + outcome.reason);
        } else if (options_.verbose && outcome.status == Status::kConverted) {
            message(job.input.path + " -> " + job.output + " (" + outcome.coding + ", " +
                    std::to_string(outcome.width) + " x " + std::to_string(outcome.height) + ")");
        }
        if (!options_.quiet) {
            for (const std::string& warning : outcome.warnings) {
                message(job.input.path + ": warning: " + warning);
            }
        }
        // waitAll is the one waiter, so a single notification is enough.
        changed_.notify_one();
    }

    void drawProgress() {
        const std::lock_guard lock(mutex_);
        progress_.draw(counts_);
    }

    // Waits until every job is done, redrawing the progress line meanwhile.
    void waitAll(std::size_t jobCount) {
        std::unique_lock lock(mutex_);
        // After an interrupt no new job is handed out, so filesDone may never reach jobCount. The
        // wait then lasts until busy_ is 0, which lets files already under way finish and be
        // counted.
        while (counts_.filesDone < jobCount && !(interrupted() && busy_ == 0)) {
            progress_.draw(counts_);
            // The timeout bounds the wait, so an interrupt is noticed within about 100 ms even
            // when no worker reports anything.
            changed_.wait_for(lock, kRedrawInterval);
        }
    }

    void workerStarted() { busy_ += 1; }
    void workerStopped() {
        // The count drops under the lock so that waitAll cannot test it, miss the notification and
        // then go to sleep.
        const std::lock_guard lock(mutex_);
        busy_ -= 1;
        changed_.notify_one();
    }

    int end() {
        const std::lock_guard lock(mutex_);
        progress_.clear();
        // An interrupt takes precedence over the tallies: the result is 1 and no summary is
        // printed, even if the files done so far all succeeded.
        if (interrupted()) {
            std::fprintf(stderr, "vexa: interrupted after %llu of %zu files\n",
                         static_cast<unsigned long long>(counts_.filesDone), jobs_.size());
            return 1;
        }
        if (!options_.quiet && (jobs_.size() > 1 || options_.verbose)) printSummary();
        // Skipped files do not affect the status; a single partial one makes it 1.
        return tally_.failed + tally_.partial == 0 ? 0 : 1;
    }

  private:
    bool progress_enabled() const { return !options_.quiet && platform::isTerminal(stderr); }

    static std::uint64_t totalBytes(const std::vector<Job>& jobs) {
        std::uint64_t total = 0;
        for (const Job& job : jobs) {
            std::error_code error;
            const auto size = std::filesystem::file_size(job.input.path, error);
            // A file whose size cannot be read adds nothing here; its job still runs and gives its
            // own reason.
            if (!error) total += size;
        }
        return total;
    }

    void count(Status status) {
        switch (status) {
            case Status::kConverted:
                tally_.converted += 1;
                break;
            case Status::kPartial:
                tally_.partial += 1;
                break;
            case Status::kFailed:
                tally_.failed += 1;
                break;
            case Status::kSkipped:
                tally_.skipped += 1;
                break;
        }
    }

    void message(const std::string& text) {
        // The progress line shares standard error with the messages, so it is erased first and
        // comes back with the next draw.
        progress_.clear();
        std::fprintf(stderr, "vexa: %s\n", text.c_str());
    }

    void printSummary() {
        std::string line = std::to_string(tally_.converted) + " converted, ";
        // Partial files are named only when there are some: "8 converted, 0 failed, 2 skipped",
        // but "7 converted, 1 partial, 0 failed, 2 skipped".
        if (tally_.partial > 0) line += std::to_string(tally_.partial) + " partial, ";
        line += std::to_string(tally_.failed) + " failed, " + std::to_string(tally_.skipped) +
                " skipped";
        std::fprintf(stderr, "vexa: %s\n", line.c_str());
    }

    const std::vector<Job>& jobs_;
    const BatchOptions& options_;
    Report& report_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::size_t> next_{0};
    std::atomic<int> busy_{0};
    ProgressCounts counts_;
    Tally tally_;
    ProgressBar progress_;
};

// The checks every subcommand makes before it reads an input.
std::optional<Outcome> settledBeforeReading(const Job& job, const BatchOptions& options) {
    // The first check that applies decides. The refusals set only a reason and leave the status as
    // Outcome starts it; the skip sets both.
    Outcome outcome;
    if (!job.input.walkFailure.empty()) {
        outcome.reason = job.input.walkFailure;
    } else if (!job.outputTakenBy.empty()) {
        // This must precede the skip check: an output that is the input itself exists already, and
        // --skip-existing would otherwise hide the clash as a skip.
        outcome.reason = "its output " + job.output + " is also the output of " + job.outputTakenBy;
    } else if (isSameFile(job.input.path, job.output)) {
        outcome.reason = "its output " + job.output + " would replace the input";
    } else if (options.skipExisting && outputExists(job.output)) {
        outcome.status = Status::kSkipped;
        outcome.reason = "the output " + job.output + " exists";
    } else {
        return std::nullopt;
    }
    return outcome;
}

void work(Run& run, const BatchOptions& options, const JobProcessor& process, bool drawsProgress) {
    while (const Job* job = run.next()) {
        const auto start = std::chrono::steady_clock::now();
        Outcome outcome;
        if (const auto settled = settledBeforeReading(*job, options)) {
            outcome = *settled;
        } else {
            outcome = process(*job);
            // Only a job that wrote an output has a time to copy to. If the copy fails, a
            // converted or partial result becomes a failure.
            if (options.keepMtime && outcome.status != Status::kFailed &&
                outcome.status != Status::kSkipped) {
                const std::string failure = copyModificationTime(job->input.path, job->output);
                if (!failure.empty()) {
                    outcome.status = Status::kFailed;
                    outcome.reason = failure;
                }
            }
        }
        // The time covers the early checks, the processing and the copying of the time stamp, and
        // is set for settled jobs too.
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.finish(*job, outcome);
        if (drawsProgress) run.drawProgress();
    }
}

}  // namespace

int runBatch(const std::vector<Job>& jobs, const BatchOptions& options,
             const ProcessorFactory& makeProcessor) {
    Report report;
    if (const std::string failure = report.open(options.reportPath); !failure.empty()) {
        std::fprintf(stderr, "vexa: %s\n", failure.c_str());
        return 1;
    }
    catchInterrupts();
    Run run(jobs, options, report);
    const unsigned wanted =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // More workers than jobs would be idle: -j 8 with 3 files starts 3. With one worker or no
    // jobs, no thread is started.
    const std::size_t workers = std::min<std::size_t>(wanted, jobs.size());
    if (workers <= 1) {
        work(run, options, makeProcessor(), true);
    } else {
        // The jthreads join when this block ends, so what they capture by reference outlives them
        // and end runs with no worker left.
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t k = 0; k < workers; ++k) {
            // Counted before the thread exists; otherwise waitAll could see 0 busy workers while
            // one is about to start.
            run.workerStarted();
            threads.emplace_back([&run, &options, &makeProcessor] {
                // The factory runs on the worker's own thread, so several calls to it may overlap.
                work(run, options, makeProcessor(), false);
                run.workerStopped();
            });
        }
        run.waitAll(jobs.size());
    }
    const int status = run.end();
    // This comes after end so that the interruption message is out before the process may be ended
    // by its signal.
    endIfInterrupted();
    return status;
}

}  // namespace vexa::cli
