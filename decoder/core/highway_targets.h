// SPDX-License-Identifier: BSD-2-Clause
// The forms of a kernel table that Highway compiled (header-only, one per target through
// foreach_target.h) and this processor runs, best first. For the HWY_ONCE part of such a file:
//   VEXA_EACH_HIGHWAY_TARGET_RUN(add, KernelsOfTarget)
// calls add(name, N_<target>::KernelsOfTarget()) for each, where KernelsOfTarget() returns that
// target's table; its name must differ from file to file.
#pragma once

#include <hwy/highway.h>

#include "decoder/core/processor_simd.h"

#if HWY_TARGETS & HWY_AVX3
#define VEXA_IF_HIGHWAY_AVX3(...) __VA_ARGS__
#else
#define VEXA_IF_HIGHWAY_AVX3(...)
#endif
#if HWY_TARGETS & HWY_AVX2
#define VEXA_IF_HIGHWAY_AVX2(...) __VA_ARGS__
#else
#define VEXA_IF_HIGHWAY_AVX2(...)
#endif
#if HWY_TARGETS & HWY_SSE4
#define VEXA_IF_HIGHWAY_SSE4(...) __VA_ARGS__
#else
#define VEXA_IF_HIGHWAY_SSE4(...)
#endif
#if HWY_TARGETS & HWY_SSSE3
#define VEXA_IF_HIGHWAY_SSSE3(...) __VA_ARGS__
#else
#define VEXA_IF_HIGHWAY_SSSE3(...)
#endif

#if HWY_ARCH_X86
#define VEXA_EACH_HIGHWAY_TARGET_RUN(add, table)                                   \
    do {                                                                           \
        const ::vexa::core::ProcessorSimd simd = ::vexa::core::askProcessorSimd(); \
        VEXA_IF_HIGHWAY_AVX3(if (simd.avx3) add("AVX3", N_AVX3::table());)         \
        VEXA_IF_HIGHWAY_AVX2(if (simd.avx2) add("AVX2", N_AVX2::table());)         \
        VEXA_IF_HIGHWAY_SSE4(if (simd.sse4) add("SSE4", N_SSE4::table());)         \
        VEXA_IF_HIGHWAY_SSSE3(if (simd.ssse3) add("SSSE3", N_SSSE3::table());)     \
    } while (false)
#else
// Elsewhere the baseline the compiler builds for (NEON, WebAssembly SIMD) is the one target.
#define VEXA_EACH_HIGHWAY_TARGET_RUN(add, table)                                  \
    do {                                                                          \
        if (HWY_STATIC_TARGET != HWY_SCALAR && HWY_STATIC_TARGET != HWY_EMU128) { \
            add("baseline", HWY_NAMESPACE::table());                              \
        }                                                                         \
    } while (false)
#endif
