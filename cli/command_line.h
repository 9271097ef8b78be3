// SPDX-License-Identifier: BSD-2-Clause
// The vexa command line, parsed with CLI11.
#pragma once

#include <variant>

#include "cli/options.h"

namespace vexa::cli {

// A run that ends at parsing (help, version, a usage error) gives its exit status instead.
using ParsedCommand = std::variant<DecodeOptions, InfoOptions, EncodeCommandOptions, int>;

ParsedCommand parseCommandLine(int argc, char** argv);

}  // namespace vexa::cli
