// SPDX-License-Identifier: BSD-2-Clause
// Invariant checks for the fuzz targets: a broken invariant aborts, which libFuzzer reports as a
// crash with the input that caused it, and the corpus replayer as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define VEXA_FUZZ_CHECK(condition)                                                             \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
