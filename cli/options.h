// SPDX-License-Identifier: BSD-2-Clause
// What the command line asks of each subcommand, once parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "tool/png_output.h"

namespace vexa::cli {

enum class OutputFormat { kPng, kBmp, kPpm, kPam };

// Where the inputs come from.
struct InputOptions {
    std::vector<std::string> paths;
    bool recursive = false;
    std::string filesFrom;      // a list file, "-" for standard input, "" for none
    bool nulSeparated = false;  // the list is NUL-separated instead of one path a line
};

// Where outputs go and how a run over many files behaves; shared by decode and encode.
struct BatchOptions {
    std::string output;     // -o: one output path, "-" for standard output
    std::string outputDir;  // --output-dir
    bool skipExisting = false;
    bool keepMtime = false;
    unsigned jobs = 0;  // 0: one per core
    std::string reportPath;
    bool quiet = false;
    bool verbose = false;
};

struct DecodeOptions {
    InputOptions inputs;
    BatchOptions batch;
    std::optional<OutputFormat> format;
    int pngLevel = kDefaultPngLevel;
    bool nativeDepth = false;
    bool allowPartial = false;
    std::uint64_t sizeLimit = 0;  // pixels, 0 for none
    unsigned threads = 1;         // per picture, in each of the batch's workers
};

struct InfoOptions {
    std::vector<std::string> paths;
    bool json = false;
    bool quiet = false;
};

struct EncodeCommandOptions {
    InputOptions inputs;
    BatchOptions batch;
    EncodeOptions encode;
    bool force = false;  // qp 0 all the same
};

const char* extensionOf(OutputFormat format);

}  // namespace vexa::cli
