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
// From the features the runtime library read once at start-up where the compiler can name it:
// a cpuid traps to the hypervisor in a virtual machine (6.6 us for this one here, asked twice per
// lossy decode, 3% of a small photograph's). clang before 15 does not know "f16c".
bool hasF16C() {
#if defined(__clang__) && __clang_major__ < 15
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
#else
    return __builtin_cpu_supports("f16c");
#endif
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
