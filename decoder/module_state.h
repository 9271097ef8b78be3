// Module state that the 16-bit entry point sets for the inner decoders of its family.
#pragma once

#include <cstdint>

namespace vexa::detail {

struct Family16State {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t lossyFlag = 0;
};

extern Family16State family16;

}  // namespace vexa::detail
