// SPDX-License-Identifier: BSD-2-Clause
// Module state of the family entry points, kept for callers of the family functions. The core
// below them keeps none: everything a decode reads is passed to it.
#pragma once

#include <cstdint>

namespace vexa::detail {

// The sizes and lossy flag that decodeBitstream16 stores for the inner decoders of its family.
struct Family16State {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t lossyFlag = 0;
};

extern Family16State family16;

}  // namespace vexa::detail
