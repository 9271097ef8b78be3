// SPDX-License-Identifier: BSD-2-Clause
// The converter's entry and conversion driver: one Vexa file in, one 24-bit BMP file out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "decoder/memory.h"

namespace vexa {

// Result codes of convertToBMP.
enum ConvertResult : int {
    kConverted = 0,
    kDecodeFailed = -1,
    kPixelConversionFailed = -2,
    kHeaderBufferFailed = -3,
    kPathBufferFailed = -4,
    kOutputNotCreated = -5,
    kHeaderFailed = -6,
    kWriteFailed = -7,
};

// Process exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct LoadedFile {
    OwnedBuffer<std::uint8_t> bytes;
    std::size_t size = 0;
    std::span<const std::uint8_t> span() const { return {bytes.get(), size}; }
};

// The whole file. On failure it prints its message, and the reason on standard error, and ends the
// process with status 1.
LoadedFile loadFile(const char* path);

// The input path with its last three characters replaced by "bmp"; needs at least three.
std::string outputPathFor(const std::string& inputPath);

// One conversion; on failure reason tells why, for standard error.
int convertToBMP(const char* path, std::string& reason);

// Program entry: checks the arguments, converts, reports; returns the process exit status.
int runConverter(int argc, char** argv);

}  // namespace vexa
