// SPDX-License-Identifier: BSD-2-Clause
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>

namespace vexa::cli {
namespace {

// Builds a one-line progress display and redraws it in place on standard error. progressLine turns
// counts and elapsed time into text without touching the terminal, and ProgressBar adds the clock
// and the drawing. drawn_ links draw and clear: clear does nothing unless a line is on the screen.
constexpr std::size_t kLineWidth = 79;
constexpr std::size_t kBarWidth = 20;

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string duration(double seconds) {
    // Adding 0.5 rounds to the nearest second: 3725.4 becomes 3725, printed as 1:02:05.
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

}  // namespace

std::string progressLine(const ProgressCounts& counts, double elapsedSeconds, std::size_t width) {
    // The share done goes by bytes, by files when the byte total is 0, and is 1 when both totals
    // are 0, so nothing divides by zero.
    const double fraction =
        counts.bytesTotal > 0
            ? static_cast<double>(counts.bytesDone) / static_cast<double>(counts.bytesTotal)
        : counts.filesTotal > 0
            ? static_cast<double>(counts.filesDone) / static_cast<double>(counts.filesTotal)
            : 1.0;
    const auto filled = std::min(kBarWidth, static_cast<std::size_t>(fraction * kBarWidth));
    std::string line(1, '[');
    line.append(filled, '#').append(kBarWidth - filled, '.').append("] ");
    line.append(std::to_string(counts.filesDone)).append("/");
    line.append(std::to_string(counts.filesTotal)).append(" files, ");
    line.append(megabytes(counts.bytesDone)).append("/").append(megabytes(counts.bytesTotal));
    line.append(" MB");
    if (elapsedSeconds > 0 && counts.filesDone > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, ", %.1f files/s",
                      static_cast<double>(counts.filesDone) / elapsedSeconds);
        line += rate;
        if (fraction > 0) {
            // With a quarter done after 60 seconds, 60 * 0.75 / 0.25 gives 180, shown as 0:03:00.
            line.append(", ").append(duration(elapsedSeconds * (1 - fraction) / fraction));
            line.append(" left");
        }
    }
    if (line.size() > width) line.resize(width);
    return line;
}

void ProgressBar::draw(const ProgressCounts& counts) {
    if (!enabled_) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string line = progressLine(counts, elapsed, kLineWidth);
    // Padding to the full width overwrites the tail of a longer line drawn before.
    std::fprintf(stderr, "\r%-*s", static_cast<int>(kLineWidth), line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(kLineWidth), "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace vexa::cli
