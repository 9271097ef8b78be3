// SPDX-License-Identifier: BSD-2-Clause
// vexa decode: Vexa files to PNG, BMP, PPM or PAM.
#pragma once

#include "cli/options.h"

namespace vexa::cli {

// The process exit status.
int runDecode(const DecodeOptions& options);

// The format of an output: the one asked for, else the output's extension, else PNG.
OutputFormat chooseFormat(const DecodeOptions& options);

}  // namespace vexa::cli
