// SPDX-License-Identifier: BSD-2-Clause
// vexa info: checks files without writing anything and tells what they hold.
#pragma once

#include "cli/options.h"

namespace vexa::cli {

// 0 when every file is valid, 1 when any is not.
int runInfo(const InfoOptions& options);

}  // namespace vexa::cli
