// SPDX-License-Identifier: BSD-2-Clause
// The inputs of a run: paths named on the command line or in a list file, and the files of
// folders walked with -r.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace vexa::cli {

struct Input {
    std::string path;
    // Path below the walked folder, or the file name of a named input: the part an output
    // directory repeats.
    std::string relative;
    bool fromWalk = false;    // found in a folder rather than named
    std::string walkFailure;  // a folder that could not be listed: its reason
};

// Every input in order: named ones as given, each folder's files sorted by name. Nothing on a
// list file that cannot be read, with the reason in *error.
std::optional<std::vector<Input>> collectInputs(const InputOptions& options, std::string* error);

}  // namespace vexa::cli
