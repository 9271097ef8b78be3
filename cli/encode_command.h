// SPDX-License-Identifier: BSD-2-Clause
// vexa encode: PNG or BMP images to Vexa files, through the encoder library.
#pragma once

#include "cli/options.h"

namespace vexa::cli {

int runEncode(const EncodeCommandOptions& options);

}  // namespace vexa::cli
