// SPDX-License-Identifier: BSD-2-Clause
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/common/three_byte_pixels.h"
#include "decoder/core/simd_choice.h"
#include "decoder/lossless18/lossless18.h"

namespace vexa {
namespace {

// The three 18RGB bytes of a word, first byte lowest: bits 15..8, 7..0 and 23..16 of the rotated
// word ((word & 3) << 16) | (word >> 2), taken straight from the word.
constexpr std::uint32_t packedBytes(std::uint32_t word) {
    return ((word >> 10) & 0xFF) | ((word << 6) & 0xFF00) | ((word >> 2) & 0xFF0000) |
           ((word & 3) << 16);
}

static_assert(packedBytes(0x1) == 0x010000 && packedBytes(0x3FFFF) == 0x03FFFF &&
              packedBytes(0x40000) == 0x010000);

// Only bits 1..0 of the third byte carry blue; the rest are the high bits of unmasked sums.
constexpr std::uint32_t kUsedBits = 0x03FFFF;

// Runs of pixels go through a local buffer of packed values, a loop the compiler vectorises, and
// then out in wide stores: a quarter faster than byte stores.
constexpr std::size_t kPixelsPerRun = 64;

void packRun(const std::uint32_t* words, std::uint32_t mask, std::uint8_t* out) {
    std::array<std::uint32_t, kPixelsPerRun> packed;
    for (std::size_t k = 0; k < kPixelsPerRun; ++k) packed[k] = packedBytes(words[k]) & mask;
    storeThreeBytePixels(packed.data(), kPixelsPerRun, out);
}

#if defined(__SSE2__)
// The same with the three bytes of four pixels gathered in one register: half the instructions of
// the plain run, which spent them on moving each value out of the vector and into place.
void packRunSSE2(const std::uint32_t* words, std::uint32_t mask, std::uint8_t* out) {
    const auto lanes = [](std::uint32_t high1, std::uint32_t low1, std::uint32_t high0,
                          std::uint32_t low0) {
        return _mm_set_epi32(static_cast<int>(high1), static_cast<int>(low1),
                             static_cast<int>(high0), static_cast<int>(low0));
    };
    const __m128i byte0 = _mm_set1_epi32(0xFF);
    const __m128i byte1 = _mm_set1_epi32(0xFF00);
    const __m128i byte2 = _mm_set1_epi32(0xFF0000);
    const __m128i blueLow = _mm_set1_epi32(3);
    const __m128i used = _mm_set1_epi32(static_cast<int>(mask));
    // Per 64-bit half: its first pixel's bytes 0..2, and bytes 3..5 for its second pixel.
    const __m128i firstOfPair = lanes(0, 0xFFFFFF, 0, 0xFFFFFF);
    const __m128i secondOfPair = lanes(0xFFFF, 0xFF000000, 0xFFFF, 0xFF000000);
    // Bytes 0..5 from the low half, bytes 6..11 for the high half's six.
    const __m128i lowSix = lanes(0, 0, 0xFFFF, 0xFFFFFFFF);
    const __m128i highSix = lanes(0, 0xFFFFFFFF, 0xFFFF0000, 0);
    for (std::size_t k = 0; k < kPixelsPerRun; k += 4, out += 12) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k));
        __m128i packed = _mm_and_si128(_mm_srli_epi32(w, 10), byte0);
        packed = _mm_or_si128(packed, _mm_and_si128(_mm_slli_epi32(w, 6), byte1));
        packed = _mm_or_si128(packed, _mm_and_si128(_mm_srli_epi32(w, 2), byte2));
        packed = _mm_or_si128(packed, _mm_slli_epi32(_mm_and_si128(w, blueLow), 16));
        packed = _mm_and_si128(packed, used);
        const __m128i pairs = _mm_or_si128(_mm_and_si128(packed, firstOfPair),
                                           _mm_and_si128(_mm_srli_epi64(packed, 8), secondOfPair));
        const __m128i twelve = _mm_or_si128(_mm_and_si128(pairs, lowSix),
                                            _mm_and_si128(_mm_srli_si128(pairs, 2), highSix));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), twelve);
        const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(twelve, 8)));
        std::memcpy(out + 8, &last, sizeof last);
    }
}
#endif

}  // namespace

bool packPixelWords18RGBHasSIMD() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

namespace {

void packPlain(std::span<const std::uint32_t> words, std::span<std::uint8_t> bytes,
               bool clearUnusedBits) {
    packPixelWords18RGBWith(false, words, bytes, clearUnusedBits);
}

void packSSE2(std::span<const std::uint32_t> words, std::span<std::uint8_t> bytes,
              bool clearUnusedBits) {
    packPixelWords18RGBWith(true, words, bytes, clearUnusedBits);
}

}  // namespace

PackKernel chosenPackKernel() {
    if (!core::simdAllowed()) return &packPlain;
    const PackKernelTargets targets = simdPackKernelsThisProcessorRuns();
    if (targets.count > 0) return targets.forms[0].kernel;
    return packPixelWords18RGBHasSIMD() ? &packSSE2 : &packPlain;
}

void packPixelWords18RGB(std::span<const std::uint32_t> words, std::span<std::uint8_t> bytes,
                         bool clearUnusedBits) {
    chosenPackKernel()(words, bytes, clearUnusedBits);
}

void packPixelWords18RGBWith(bool simd, std::span<const std::uint32_t> words,
                             std::span<std::uint8_t> bytes, bool clearUnusedBits) {
    const std::uint32_t mask = clearUnusedBits ? kUsedBits : 0xFFFFFF;
    std::uint8_t* out = bytes.data();
    std::size_t i = 0;
    // The plain run is the reference; the SIMD one must match it byte for byte.
    auto* const run = packRun;
#if defined(__SSE2__)
    auto* const chosen = simd ? packRunSSE2 : run;
#else
    static_cast<void>(simd);
    auto* const chosen = run;
#endif
    for (; words.size() - i >= kPixelsPerRun; i += kPixelsPerRun, out += 3 * kPixelsPerRun) {
        chosen(words.data() + i, mask, out);
    }
    for (; i < words.size(); ++i, out += 3) {
        const std::uint32_t packed = packedBytes(words[i]) & mask;
        out[0] = static_cast<std::uint8_t>(packed);
        out[1] = static_cast<std::uint8_t>(packed >> 8);
        out[2] = static_cast<std::uint8_t>(packed >> 16);
    }
}

}  // namespace vexa
