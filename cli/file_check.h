// SPDX-License-Identifier: BSD-2-Clause
// A full decode of one file into a band buffer, for what vexa info tells: the header, where each
// stream ends, and the first fault.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vexa/vexa.h"

namespace vexa::cli {

struct FileCheck {
    vexa_status status = VEXA_OK;
    std::string message;
    std::optional<vexa_info> info;  // when the header could be read
    vexa_report report{};
    std::uint64_t bitstreamBytes = 0;
    std::uint64_t escapeBytes = 0;
};

FileCheck checkFile(vexa_decoder* decoder, std::span<const std::uint8_t> file);

}  // namespace vexa::cli
