// SPDX-License-Identifier: BSD-2-Clause
// The progress line drawn on a terminal's standard error: files and bytes done, rate, time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vexa::cli {

struct ProgressCounts {
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

// The line for counts after elapsed seconds, fitted to width columns.
std::string progressLine(const ProgressCounts& counts, double elapsedSeconds, std::size_t width);

class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    void draw(const ProgressCounts& counts);
    // Clears the line, so that the summary and any message after it start on a clean line.
    void clear();

  private:
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace vexa::cli
