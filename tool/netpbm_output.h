// SPDX-License-Identifier: BSD-2-Clause
// Headers of the Netpbm files: binary PPM (P6) and PAM (P7). The samples follow as they are.
#pragma once

#include <string>

#include "tool/rgb_rows.h"

namespace vexa {

std::string ppmHeader(const RgbRows& image);
std::string pamHeader(const RgbRows& image);

}  // namespace vexa
