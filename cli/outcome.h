// SPDX-License-Identifier: BSD-2-Clause
// What became of one input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::cli {

enum class Status {
    kConverted,
    kPartial,  // written from the rows before a fault (--allow-partial)
    kFailed,
    kSkipped,
};

const char* statusName(Status status);

struct Outcome {
    Status status = Status::kFailed;
    std::string reason;  // "" when converted
    std::string coding;  // "" when unknown
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t size = 0;                    // bytes of the input
    std::optional<std::uint32_t> rowsDecoded;  // for partial outputs
    double seconds = 0;
    std::vector<std::string> warnings;  // advice on an output that was written
};

}  // namespace vexa::cli
