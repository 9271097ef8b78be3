// SPDX-License-Identifier: BSD-2-Clause
// Which of Highway's x86 targets this processor runs, asked of the processor itself rather than
// through libhwy's dispatch: linking libhwy costs every process a few milliseconds at load (its
// timer calibration), which a batch of small files pays once per file.
#pragma once

namespace vexa::core {

// Each level holds the features Highway compiles that target for, and every level below it.
struct ProcessorSimd {
    bool ssse3 = false;
    bool sse4 = false;
    bool avx2 = false;
    bool avx3 = false;
};

// All false away from x86 and compilers without its feature queries.
ProcessorSimd askProcessorSimd();

}  // namespace vexa::core
