// SPDX-License-Identifier: BSD-2-Clause
// Whether the SIMD kernels may be used: VEXA_SIMD=scalar forces the plain kernels everywhere, so
// that the whole test suite also runs against the references.
#pragma once

#include <cstdlib>
#include <string_view>

namespace vexa::core {

inline bool simdAllowed() {
    const char* choice = std::getenv("VEXA_SIMD");
    return choice == nullptr || std::string_view(choice) != "scalar";
}

}  // namespace vexa::core
