// SPDX-License-Identifier: BSD-2-Clause
#include "cli/job_plan.h"

#include <filesystem>
#include <unordered_map>

#include "cli/input_file.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

// Pairs each input with the path its result is written to and spots outputs that two inputs would
// share. planJobs refuses option sets that cannot work, then asks outputFor for each path, where
// an explicit output wins over standard output, the output directory and the input's own folder,
// in that order. A clash does not fail the plan; it is only marked on the later job.
std::string outputFor(const Input& input, const BatchOptions& options,
                      const std::string& extension) {
    if (!options.output.empty()) return options.output;
    if (input.path == kStandardStream) return kStandardStream;
    if (!options.outputDir.empty()) {
        return (fs::path(options.outputDir) / fs::path(input.relative).replace_extension(extension))
            .string();
    }
    return fs::path(input.path).replace_extension(extension).string();
}

}  // namespace

std::optional<std::vector<Job>> planJobs(std::vector<Input> inputs, const BatchOptions& options,
                                         const std::string& extension, std::string* usageError) {
    if (!options.output.empty() && inputs.size() != 1) {
        *usageError = "-o names one output; for several inputs use --output-dir";
        return std::nullopt;
    }
    std::vector<Job> jobs;
    jobs.reserve(inputs.size());
    std::unordered_map<std::string, std::string> owners;
    for (Input& input : inputs) {
        if (input.path == kStandardStream && !options.outputDir.empty()) {
            *usageError = "standard input has no name to give an output under --output-dir";
            return std::nullopt;
        }
        // The input is moved from here, so the code below must use job.input.
        Job job{std::move(input), {}, {}};
        job.output = outputFor(job.input, options, extension);
        // Normalizing makes "out/./a.vxi" and "out/a.vxi" clash, but it works on the text alone
        // and does not resolve links. If a.png and a.bmp both map to a.vxi, the second gets the
        // first's path in outputTakenBy.
        const auto [owner, fresh] =
            owners.emplace(fs::path(job.output).lexically_normal().string(), job.input.path);
        if (!fresh && job.input.walkFailure.empty()) job.outputTakenBy = owner->second;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace vexa::cli
