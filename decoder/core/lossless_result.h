// SPDX-License-Identifier: BSD-2-Clause
// What a lossless decode reports besides its pixels.
#pragma once

#include <cstdint>

#include "decoder/core/fault.h"

namespace vexa::core {

struct LosslessResult {
    Fault fault;
    int rowsDone = 0;                // leading rows decoded from bits inside the file
    std::uint64_t bitstreamEnd = 0;  // one past the last byte holding a consumed bit
    std::uint64_t escapeEnd = 0;     // 16-bit family: where the escape stream's reading stopped
};

}  // namespace vexa::core
