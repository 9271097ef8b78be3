// SPDX-License-Identifier: BSD-2-Clause
#include "cli/encode_command.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "cli/batch.h"
#include "cli/input_file.h"
#include "cli/input_list.h"
#include "cli/job_plan.h"
#include "cli/output_file.h"
#include "encoder/image_reader.h"

namespace vexa::cli {
namespace {

// The lossy encoder reconstructs through module state of the decoder's, so lossy encodes take
// turns; reading, the lossless codings and writing still run on every worker.
std::mutex lossyEncoderLock;

const char* modeName(EncodeMode mode) {
    switch (mode) {
        case EncodeMode::kLossless16:
            return "lossless16";
        case EncodeMode::kLossless18:
            return "lossless18";
        case EncodeMode::kLossy:
            return "lossy16";
    }
    return "lossless16";
}

std::vector<std::uint8_t> encodeWithTurns(const RgbImage& image, const EncodeOptions& options) {
    if (options.mode != EncodeMode::kLossy) return encodeImage(image, options);
    const std::lock_guard lock(lossyEncoderLock);
    return encodeImage(image, options);
}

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
    outcome.coding = modeName(options.mode);
    outcome.width = static_cast<std::uint32_t>(image->width);
    outcome.height = static_cast<std::uint32_t>(image->height);
    if (image->width > kMaxImageSide || image->height > kMaxImageSide) {
        outcome.reason = "sides over " + std::to_string(kMaxImageSide) + " pixels do not fit";
        return outcome;
    }
    const std::vector<std::uint8_t> encoded = encodeWithTurns(*image, options);
    if (encoded.empty()) {
        outcome.reason = "cannot encode the image";
        return outcome;
    }
    const std::array<std::span<const std::uint8_t>, 1> blocks = {std::span(encoded)};
    outcome.reason = writeOutputFile(job.output, blocks);
    if (outcome.reason.empty()) outcome.status = Status::kConverted;
    return outcome;
}

}  // namespace

int runEncode(const EncodeCommandOptions& options) {
    std::string error;
    auto inputs = collectInputs(options.inputs, &error);
    if (!inputs) {
        std::fprintf(stderr, "vexa: %s: %s\n", options.inputs.filesFrom.c_str(), error.c_str());
        return 1;
    }
    const auto jobs = planJobs(std::move(*inputs), options.batch, ".vxi", &error);
    if (!jobs) {
        std::fprintf(stderr, "vexa: %s\nRun 'vexa encode --help' for the options.\n",
                     error.c_str());
        return 2;
    }
    return runBatch(*jobs, options.batch, [&options]() -> JobProcessor {
        return [&options](const Job& job) { return encodeOne(job, options.encode); };
    });
}

}  // namespace vexa::cli
