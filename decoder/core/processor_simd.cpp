// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/core/processor_simd.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
// Asks the processor, through the compiler's feature queries, which SIMD levels it runs. Each
// level also requires the one below it, so a set flag implies all the lower ones. Where this macro
// is undefined the queries drop out and every flag stays false.
#define VEXA_ASK_X86_FEATURES 1
#endif

namespace vexa::core {
namespace {

#ifdef VEXA_ASK_X86_FEATURES
// clang 14's __builtin_cpu_supports does not know "f16c".
bool hasF16C() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor lacks leaf 1, and ecx then says nothing.
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}
#endif

}  // namespace

ProcessorSimd askProcessorSimd() {
    ProcessorSimd simd;
#ifdef VEXA_ASK_X86_FEATURES
    __builtin_cpu_init();
    simd.ssse3 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
    simd.sse4 = simd.ssse3 && __builtin_cpu_supports("sse4.1") &&
                __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                __builtin_cpu_supports("aes");
    // One missing feature drops the level and those above: without BMI2, both avx2 and avx3 are
    // false.
    simd.avx2 = simd.sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                __builtin_cpu_supports("fma") && hasF16C();
    simd.avx3 = simd.avx2 && __builtin_cpu_supports("avx512f") &&
                __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                __builtin_cpu_supports("avx512bw");
#endif
    return simd;
}

}  // namespace vexa::core
