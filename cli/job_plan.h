// SPDX-License-Identifier: BSD-2-Clause
// The output path of every input: -o, a mirror under --output-dir, or beside the input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/input_list.h"
#include "cli/options.h"

namespace vexa::cli {

struct Job {
    Input input;
    std::string output;
    // The earlier input of this run that the same output belongs to; "" when the output is free.
    std::string outputTakenBy;
};

// Jobs in input order, or nothing when the options cannot go together (-o with several inputs,
// standard input with --output-dir), with the reason in *usageError. extension includes its dot.
std::optional<std::vector<Job>> planJobs(std::vector<Input> inputs, const BatchOptions& options,
                                         const std::string& extension, std::string* usageError);

}  // namespace vexa::cli
