// SPDX-License-Identifier: BSD-2-Clause
// The --report file: one JSON object a line for each input, appended, so that a run resumed
// later adds to the record of the first.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "cli/job_plan.h"
#include "cli/outcome.h"

namespace vexa::cli {

class Report {
  public:
    // "" or the reason it cannot be opened. An empty path writes nothing.
    std::string open(const std::string& path);
    // Written and flushed at once: a run that is killed keeps every line it finished.
    void add(const Job& job, const Outcome& outcome);

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

// The line for one input, without its line end.
std::string reportLine(const Job& job, const Outcome& outcome);

}  // namespace vexa::cli
