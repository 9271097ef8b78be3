// SPDX-License-Identifier: BSD-2-Clause
// The SIMD row kernels, compiled once per Highway target (header-only Highway) and chosen at run
// time. Each works on a
// full vector of pixels at a time, with the channels split by interleaved loads and stores, and
// leaves the last pixels of the row to the reference.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tool/bgr_rows_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <array>
#include <vector>

#include "decoder/lossless18/lossless18.h"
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

// From the bytes w0 (low) to w2 of each word, whose bits 17..0 are red, green and blue, 6 bits
// each: blue = (w0 | (w2 >> 2) & 3) << 2, green = w1 << 4 | (w0 >> 6) << 2, red = w2 << 6 |
// (w1 >> 4) << 2. Blue's two low bits take bits 19..18 of the word too, as packing to 18RGB does.
void FromWords18(const std::uint32_t* HWY_RESTRICT words, std::size_t width,
                 std::uint8_t* HWY_RESTRICT bgr) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words);
    std::size_t x = 0;
    for (; width - x >= lanes; x += lanes) {
        hn::Vec<decltype(d)> w0, w1, w2, w3;
        hn::LoadInterleaved4(d, bytes + 4 * x, w0, w1, w2, w3);
        const auto blue =
            hn::ShiftLeft<2>(hn::Or(w0, hn::And(hn::ShiftRight<2>(w2), hn::Set(d, 3))));
        const auto green = hn::Or(hn::ShiftLeft<4>(w1), hn::ShiftLeft<2>(hn::ShiftRight<6>(w0)));
        const auto red = hn::Or(hn::ShiftLeft<6>(w2), hn::ShiftLeft<2>(hn::ShiftRight<4>(w1)));
        hn::StoreInterleaved3(blue, green, red, d, bgr + 3 * x);
    }
    // The last pixels take the reference's two steps, through fewer than a vector of them.
    std::array<std::uint8_t, 3 * hn::MaxLanes(d)> packed;
    const std::size_t rest = width - x;
    packPixelWords18RGBWith(false, {words + x, rest}, {packed.data(), 3 * rest}, false);
    for (std::size_t k = 0; k < rest; ++k)
        pixel18RGBToBGR(packed.data() + 3 * k, bgr + 3 * (x + k));
}

BGRRowKernels BGRRowKernelsOfTarget() {
    return {FromRGB565, From18RGB, FromWords18};
}

}  // namespace vexa::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "decoder/core/highway_targets.h"

namespace vexa {

std::vector<NamedBGRRowKernels> simdBGRRowKernelsThisProcessorRuns() {
    std::vector<NamedBGRRowKernels> targets;
    const auto add = [&targets](const char* name, BGRRowKernels kernels) {
        targets.push_back({name, kernels});
    };
    VEXA_EACH_HIGHWAY_TARGET_RUN(add, BGRRowKernelsOfTarget);
    return targets;
}

BGRRowKernels simdBGRRowKernels() {
    const auto targets = simdBGRRowKernelsThisProcessorRuns();
    return targets.empty() ? scalarBGRRowKernels() : targets.front().kernels;
}

}  // namespace vexa
#endif  // HWY_ONCE
