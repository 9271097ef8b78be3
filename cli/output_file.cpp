// SPDX-License-Identifier: BSD-2-Clause
#include "cli/output_file.h"

#include <cstdio>
#include <filesystem>

#include "cli/input_file.h"
#include "tool/failure_reason.h"
#include "tool/platform.h"
#include "tool/replacing_file.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

// Sends a finished output, given as a list of byte blocks, to standard output or to a file, and
// answers the questions asked about paths around that. Results that can fail are strings, empty
// for success, so a caller can print the reason directly. The path functions test for the standard
// stream first, since it names no file that the filesystem calls could look at.
std::string writeStandardOutput(std::span<const std::span<const std::uint8_t>> blocks) {
    platform::setBinaryMode(stdout);
    for (const auto block : blocks) {
        // An empty block may have no data pointer, which fwrite must not see.
        if (block.empty()) continue;
        if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
            return cannotWrite("standard output", errno);
        }
    }
    // fwrite may leave bytes in stdio's buffer, so a full disk can show up as late as this flush.
    return std::fflush(stdout) == 0 ? "" : cannotWrite("standard output", errno);
}

}  // namespace

std::string writeOutputFile(const std::string& path,
                            std::span<const std::span<const std::uint8_t>> blocks) {
    if (path == kStandardStream) return writeStandardOutput(blocks);
    const fs::path parent = fs::path(path).parent_path();
    std::error_code error;
    // A bare name such as a.png has an empty parent and needs no folder.
    if (!parent.empty()) fs::create_directories(parent, error);
    if (error) return "cannot create the folder " + parent.string() + ": " + error.message();
    // An existing output that may not be written is refused rather than replaced by the rename.
    int failure = platform::createAccessError(path);
    ReplacingFile output;
    if (failure == 0) failure = output.create(path);
    if (failure == 0) failure = output.writeAndReplace(blocks);
    return failure == 0 ? "" : cannotWrite(path, failure);
}

bool isSameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // equivalent sets the error and gives false when a path does not exist, so a new output counts
    // as different.
    return a != kStandardStream && b != kStandardStream && fs::equivalent(a, b, error);
}

bool outputExists(const std::string& path) {
    std::error_code error;
    return path != kStandardStream && fs::exists(path, error);
}

std::string copyModificationTime(const std::string& from, const std::string& to) {
    if (from == kStandardStream || to == kStandardStream) return "";
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(from, error);
    if (!error) fs::last_write_time(to, time, error);
    return error ? "cannot set the modification time of " + to + ": " + error.message() : "";
}

}  // namespace vexa::cli
