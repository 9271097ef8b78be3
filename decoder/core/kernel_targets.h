// SPDX-License-Identifier: BSD-2-Clause
// The SIMD forms of one kernel that this processor runs, best first, and the choice among them
// and the plain reference.
#pragma once

#include <array>
#include <cstddef>

#include "decoder/core/simd_choice.h"

namespace vexa::core {

template <typename Kernel>
struct NamedKernel {
    const char* target = nullptr;
    Kernel kernel = nullptr;
};

template <typename Kernel>
struct KernelTargets {
    std::array<NamedKernel<Kernel>, 4> forms{};  // one per x86 level, or the one baseline
    std::size_t count = 0;

    void add(const char* target, Kernel kernel) { forms[count++] = {target, kernel}; }

    // The best form unless VEXA_SIMD=scalar or there is none, else the reference.
    Kernel chosen(Kernel reference) const {
        return count == 0 || !simdAllowed() ? reference : forms[0].kernel;
    }
};

}  // namespace vexa::core
