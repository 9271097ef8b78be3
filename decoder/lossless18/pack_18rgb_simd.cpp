// SPDX-License-Identifier: BSD-2-Clause
// The SIMD forms of the 18RGB packing, compiled once per Highway target (header-only Highway) and
// chosen at run time; a build without Highway (the WebAssembly module) has none. The words are
// split into their bytes by interleaved loads, each packed byte is two shifts of them, and an
// interleaved store lays the three out: a third of the plain SSE2 form's instructions.
#include "decoder/lossless18/lossless18.h"

#ifdef VEXA_WITH_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/lossless18/pack_18rgb_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vexa::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// From the bytes w0 (low) to w3 of each word: the first packed byte is bits 17..10 of the word,
// w2 << 6 | w1 >> 2; the second bits 9..2, w1 << 6 | w0 >> 2; the third bits 1..0 with bits
// 25..18 over them, w0 & 3 | w2 >> 2 | w3 << 6, of which clearUnusedBits keeps bits 1..0.
void PackWords18RGB(std::span<const std::uint32_t> words, std::span<std::uint8_t> bytes,
                    bool clearUnusedBits) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto* in = reinterpret_cast<const std::uint8_t*>(words.data());
    std::uint8_t* out = bytes.data();
    const auto lowTwo = hn::Set(d, 3);
    const auto thirdUsed = hn::Set(d, clearUnusedBits ? 3 : 0xFF);
    std::size_t x = 0;
    for (; words.size() - x >= lanes; x += lanes) {
        hn::Vec<decltype(d)> w0, w1, w2, w3;
        hn::LoadInterleaved4(d, in + 4 * x, w0, w1, w2, w3);
        const auto first = hn::Or(hn::ShiftLeft<6>(w2), hn::ShiftRight<2>(w1));
        const auto second = hn::Or(hn::ShiftLeft<6>(w1), hn::ShiftRight<2>(w0));
        const auto high = hn::Or(hn::ShiftRight<2>(w2), hn::ShiftLeft<6>(w3));
        const auto third = hn::And(hn::Or(hn::And(w0, lowTwo), high), thirdUsed);
        hn::StoreInterleaved3(first, second, third, d, out + 3 * x);
    }
    packPixelWords18RGBWith(false, words.subspan(x), bytes.subspan(3 * x), clearUnusedBits);
}

PackKernel PackKernelOfTarget() {
    return &PackWords18RGB;
}

}  // namespace vexa::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "decoder/core/highway_targets.h"

namespace vexa {

PackKernelTargets simdPackKernelsThisProcessorRuns() {
    PackKernelTargets targets;
    VEXA_EACH_HIGHWAY_TARGET_RUN(targets.add, PackKernelOfTarget);
    return targets;
}

}  // namespace vexa
#endif  // HWY_ONCE

#else   // VEXA_WITH_HIGHWAY

namespace vexa {

PackKernelTargets simdPackKernelsThisProcessorRuns() {
    return {};
}

}  // namespace vexa
#endif  // VEXA_WITH_HIGHWAY
