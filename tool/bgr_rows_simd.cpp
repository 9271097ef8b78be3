// SPDX-License-Identifier: BSD-2-Clause
// The SIMD row kernels, compiled once per Highway target (header-only Highway) and chosen at run
// time. Each works on a
// full vector of pixels at a time, with the channels split by interleaved loads and stores, and
// leaves the last pixels of the row to the reference.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tool/bgr_rows_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <vector>

#include "tool/bgr_rows.h"

HWY_BEFORE_NAMESPACE();
namespace vexa::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// By the bytes b0 (low) and b1 of each value: red = b1 & 0xF8, green = (b1 & 7) << 5 |
// (b0 >> 5) << 2, blue = (b0 & 0x1F) << 3; shifts of bytes drop the bits that leave them.
void FromRGB565(const std::uint8_t* HWY_RESTRICT pixels, std::size_t width,
                std::uint8_t* HWY_RESTRICT bgr) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t x = 0;
    for (; width - x >= lanes; x += lanes) {
        hn::Vec<decltype(d)> low, high;
        hn::LoadInterleaved2(d, pixels + 2 * x, low, high);
        const auto red = hn::And(high, hn::Set(d, 0xF8));
        const auto green = hn::Or(hn::ShiftLeft<5>(high), hn::ShiftLeft<2>(hn::ShiftRight<5>(low)));
        const auto blue = hn::ShiftLeft<3>(low);
        hn::StoreInterleaved3(blue, green, red, d, bgr + 3 * x);
    }
    for (; x < width; ++x) rgb565ToBGR(pixels + 2 * x, bgr + 3 * x);
}

// red = s0 & 0xFC, green = (s0 & 3) << 6 | (s1 >> 4) << 2, blue = (s1 & 15) << 4 | (s2 & 3) << 2.
void From18RGB(const std::uint8_t* HWY_RESTRICT pixels, std::size_t width,
               std::uint8_t* HWY_RESTRICT bgr) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t x = 0;
    for (; width - x >= lanes; x += lanes) {
        hn::Vec<decltype(d)> s0, s1, s2;
        hn::LoadInterleaved3(d, pixels + 3 * x, s0, s1, s2);
        const auto red = hn::And(s0, hn::Set(d, 0xFC));
        const auto green = hn::Or(hn::ShiftLeft<6>(s0), hn::ShiftLeft<2>(hn::ShiftRight<4>(s1)));
        const auto blue =
            hn::Or(hn::ShiftLeft<4>(s1), hn::ShiftLeft<2>(hn::And(s2, hn::Set(d, 3))));
        hn::StoreInterleaved3(blue, green, red, d, bgr + 3 * x);
    }
    for (; x < width; ++x) pixel18RGBToBGR(pixels + 3 * x, bgr + 3 * x);
}

}  // namespace vexa::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#if HWY_ARCH_X86 && defined(__GNUC__)
#include <cpuid.h>
#define VEXA_ASK_X86_FEATURES 1
#endif

namespace vexa {
namespace {

#ifdef VEXA_ASK_X86_FEATURES
// clang 14's __builtin_cpu_supports does not know "f16c".
bool hasF16C() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}
#endif

}  // namespace
// The processor is asked directly rather than through libhwy's dispatch: linking libhwy costs
// every process a few milliseconds at load (its timer calibration), which a batch of small files
// pays once per file. The features are those Highway compiles each target for.
std::vector<NamedBGRRowKernels> simdBGRRowKernelsThisProcessorRuns() {
    std::vector<NamedBGRRowKernels> targets;
#ifdef VEXA_ASK_X86_FEATURES
    __builtin_cpu_init();
    const bool ssse3 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
    const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") &&
                      __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                      __builtin_cpu_supports("aes");
    const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("fma") && hasF16C();
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw");
#if HWY_TARGETS & HWY_AVX3
    if (avx3) targets.push_back({"AVX3", BGRRowKernels{N_AVX3::FromRGB565, N_AVX3::From18RGB}});
#endif
#if HWY_TARGETS & HWY_AVX2
    if (avx2) targets.push_back({"AVX2", BGRRowKernels{N_AVX2::FromRGB565, N_AVX2::From18RGB}});
#endif
#if HWY_TARGETS & HWY_SSE4
    if (sse4) targets.push_back({"SSE4", BGRRowKernels{N_SSE4::FromRGB565, N_SSE4::From18RGB}});
#endif
#if HWY_TARGETS & HWY_SSSE3
    if (ssse3) targets.push_back({"SSSE3", BGRRowKernels{N_SSSE3::FromRGB565, N_SSSE3::From18RGB}});
#endif
#else
    // Elsewhere the baseline the compiler builds for (NEON, WebAssembly SIMD) is the one target.
    if (HWY_STATIC_TARGET != HWY_SCALAR && HWY_STATIC_TARGET != HWY_EMU128) {
        targets.push_back(
            {"baseline", BGRRowKernels{HWY_NAMESPACE::FromRGB565, HWY_NAMESPACE::From18RGB}});
    }
#endif
    return targets;
}

BGRRowKernels simdBGRRowKernels() {
    const auto targets = simdBGRRowKernelsThisProcessorRuns();
    return targets.empty() ? scalarBGRRowKernels() : targets.front().kernels;
}

}  // namespace vexa
#endif  // HWY_ONCE
