// SPDX-License-Identifier: BSD-2-Clause
#include "cli/report.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

namespace vexa::cli {

// Appends a JSON record for an input to an optional report file. open decides whether there is a
// file; without one, file_ stays null and add returns at once, so callers need no test of their
// own. reportLine builds the text and add supplies the line end.
std::string Report::open(const std::string& path) {
    if (path.empty()) return "";
    file_.reset(std::fopen(path.c_str(), "ab"));
    return file_ ? "" : "cannot open the report " + path + ": " + std::strerror(errno);
}

void Report::add(const Job& job, const Outcome& outcome) {
    if (!file_) return;
    const std::string line = reportLine(job, outcome) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fflush(file_.get());
}

std::string reportLine(const Job& job, const Outcome& outcome) {
    // ordered_json keeps the keys in the order they are assigned here.
    nlohmann::ordered_json line;
    line["path"] = job.input.path;
    line["output"] = job.output;
    line["status"] = statusName(outcome.status);
    line["reason"] = outcome.reason;
    line["coding"] = outcome.coding;
    line["width"] = outcome.width;
    line["height"] = outcome.height;
    line["size"] = outcome.size;
    // The key is left out when there is no row count, rather than written as null.
    if (outcome.rowsDecoded) line["rows_decoded"] = *outcome.rowsDecoded;
    // Rounds to microseconds: 1.23456789 is written as 1.234568.
    line["seconds"] = std::round(outcome.seconds * 1e6) / 1e6;
    // Paths need not be UTF-8; a byte JSON cannot hold becomes U+FFFD instead of failing.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

const char* statusName(Status status) {
    switch (status) {
        case Status::kConverted:
            return "converted";
        case Status::kPartial:
            return "partial";
        case Status::kFailed:
            return "failed";
        case Status::kSkipped:
            return "skipped";
    }
    return "failed";
}

}  // namespace vexa::cli
