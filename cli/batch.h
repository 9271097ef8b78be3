// SPDX-License-Identifier: BSD-2-Clause
// A run over many inputs: -j workers in one process, the progress line, the report, messages
// naming each failed file, the summary and the exit status.
#pragma once

#include <functional>
#include <vector>

#include "cli/job_plan.h"
#include "cli/options.h"
#include "cli/outcome.h"

namespace vexa::cli {

// Converts one input; called on one worker's thread only.
using JobProcessor = std::function<Outcome(const Job&)>;
// Makes each worker its own processor (and with it its own decoder).
using ProcessorFactory = std::function<JobProcessor()>;

// 0 when every input was converted or skipped, 1 when any failed or came out partial. An
// interrupted run ends the process by its signal once the workers have stopped.
int runBatch(const std::vector<Job>& jobs, const BatchOptions& options,
             const ProcessorFactory& makeProcessor);

}  // namespace vexa::cli
