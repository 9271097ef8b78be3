// SPDX-License-Identifier: BSD-2-Clause
// The type of the lossless codings' difference tables, indexed by (4 << deltaClass) + deltaSuffix.
#pragma once

#include <array>
#include <cstdint>

namespace vexa {

using DeltaTable = std::array<std::int32_t, 512>;

}  // namespace vexa
