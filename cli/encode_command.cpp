// SPDX-License-Identifier: BSD-2-Clause
#include "cli/encode_command.h"

#include <array>
#include <cstdio>

#include "cli/batch.h"
#include "cli/input_file.h"
#include "cli/input_list.h"
#include "cli/job_plan.h"
#include "cli/output_file.h"
#include "encoder/image_reader.h"

namespace vexa::cli {
namespace {

// Turns each input picture into a Vexa file. runEncode gathers the inputs, plans one output for
// each and hands the jobs to runBatch, along with a factory for processors that call encodeOne.
// encodeOne reads, decodes, encodes and writes a single picture and records the result in an
// Outcome. A bad list file or an impossible plan ends the run before the batch starts, while a
// failure in one picture stays in its own Outcome.
const char* modeName(EncodeMode mode) {
    switch (mode) {
        case EncodeMode::kLossless16:
            return "lossless16";
        case EncodeMode::kLossless18:
            return "lossless18";
        case EncodeMode::kLossy:
            return "lossy16";
        case EncodeMode::kAutomatic:
            return "auto";
    }
    return "lossless16";
}

// An Outcome starts as kFailed, so an early return needs only a reason; kConverted is set last,
// once the output is written.
Outcome encodeOne(const Job& job, const EncodeOptions& options) {
    Outcome outcome;
    ByteBuffer file;
    if (!readWholeFile(job.input.path, file, &outcome.reason)) return outcome;
    outcome.size = file.size();
    std::string error;
    const std::optional<RgbImage> image = readImage(file.span(), &error);
    if (!image) {
        outcome.reason = error;
        return outcome;
    }
    outcome.width = static_cast<std::uint32_t>(image->width);
    outcome.height = static_cast<std::uint32_t>(image->height);
    if (image->width > kMaxImageSide || image->height > kMaxImageSide) {
        outcome.reason = "sides over " + std::to_string(kMaxImageSide) + " pixels do not fit";
        return outcome;
    }
    EncodeResult encoded = encodeImageReporting(*image, options);
    if (encoded.file.empty()) {
        outcome.reason = "cannot encode the image: " + encoded.error;
        return outcome;
    }
    outcome.coding = modeName(encoded.mode);
    outcome.warnings = std::move(encoded.warnings);
    // The span views encoded.file, which must stay alive and unchanged until the write returns.
    const std::array<std::span<const std::uint8_t>, 1> blocks = {std::span(encoded.file)};
    outcome.reason = writeOutputFile(job.output, blocks);
    if (outcome.reason.empty()) outcome.status = Status::kConverted;
    return outcome;
}

}  // namespace

int runEncode(const EncodeCommandOptions& options) {
    std::string error;
    auto inputs = collectInputs(options.inputs, &error);
    if (!inputs) {
        // collectInputs fails only on the list file, so the message names that path.
        std::fprintf(stderr, "vexa: %s: %s\n", options.inputs.filesFrom.c_str(), error.c_str());
        return 1;
    }
    const auto jobs = planJobs(std::move(*inputs), options.batch, ".vxi", &error);
    if (!jobs) {
        std::fprintf(stderr, "vexa: %s\nRun 'vexa encode --help' for the options.\n",
                     error.c_str());
        return 2;
    }
    if (const std::string warning = qpWarning(options.encode);
        !options.batch.quiet && !warning.empty()) {
        std::fprintf(stderr, "vexa: warning: %s\n", warning.c_str());
    }
    // A copy, because the thread count may change: five files with jobs at 0 get one thread each,
    // but with jobs at 1 they keep the requested count.
    EncodeOptions encode = options.encode;
    // Several files keep the cores busy as they are; one big picture uses them itself.
    if (jobs->size() > 1 && options.batch.jobs != 1) encode.threads = 1;
    // The processors hold encode by reference and must not outlive this call.
    return runBatch(*jobs, options.batch, [&encode]() -> JobProcessor {
        return [&encode](const Job& job) { return encodeOne(job, encode); };
    });
}

}  // namespace vexa::cli
