// SPDX-License-Identifier: BSD-2-Clause
// The one-pass band stage against the reference: the SIMD row kernels against the plain ones on
// random rows, and the plain band against the converter's stages run one after another.
#include "tool/bgr_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder/lossless18/lossless18.h"
#include "tool/bmp_output.h"

namespace vexa {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes drawn in order from the caller's generator, so a test that starts from a fixed seed feeds
// every kernel a repeatable sequence of rows.
Bytes randomBytes(std::mt19937& random, std::size_t count) {
    // Draws int and narrows afterwards, because the standard does not allow std::uint8_t as the
    // result type of a distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
    return bytes;
}

// Widths around every vector length up to 512 bits, each with a tail, and a long row.
constexpr std::size_t kWidths[] = {0, 1, 2, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 129, 4099};

TEST(BGRRowsTest, SIMDKernelsMatchTheReferenceOnRandomRows) {
    const BGRRowKernels scalar = scalarBGRRowKernels();
    std::mt19937 random(13);
    const auto targets = simdBGRRowKernelsThisProcessorRuns();
    // With no targets the loop below would compare nothing and still pass, so the test reports
    // itself as skipped instead.
    if (targets.empty()) GTEST_SKIP() << "no SIMD kernels for this processor";
    for (const auto& [target, simd] : targets) {
        for (const std::size_t width : kWidths) {
            for (const bool rgb565 : {true, false}) {
                // Guards after the row catch a store past its end.
                const Bytes pixels = randomBytes(random, width * (rgb565 ? 2 : 3));
                // Three output bytes a pixel, then 16 guard bytes. At width 7 the pixels fill
                // bytes 0 to 20 and bytes 21 to 36 must still be 0xA5. At width 0 the whole buffer
                // is guard.
                Bytes expected(3 * width + 16, 0xA5);
                Bytes actual(3 * width + 16, 0xA5);
                (rgb565 ? scalar.fromRGB565 : scalar.from18RGB)(pixels.data(), width,
                                                                expected.data());
                (rgb565 ? simd.fromRGB565 : simd.from18RGB)(pixels.data(), width, actual.data());
                // One comparison checks both the pixels and the guards, since the plain kernel's
                // buffer started with the same 0xA5 fill.
                EXPECT_EQ(actual, expected)
                    << target << ", width " << width << (rgb565 ? " RGB565" : " 18RGB");
            }
        }
    }
}

// Whole 32-bit words: the bits above 17, which decoding leaves as the high bits of its sums, must
// reach the pixels just as packing passes them on.
std::vector<std::uint32_t> randomWords(std::mt19937& random, std::size_t count) {
    std::vector<std::uint32_t> words(count);
    for (auto& word : words) word = static_cast<std::uint32_t>(random());
    return words;
}

// Turns 32-bit words into the three-byte pixels that from18RGB reads, giving the word tests a
// two-step path to compare against.
Bytes packed18RGB(const std::vector<std::uint32_t>& words) {
    Bytes bytes(3 * words.size());
    packPixelWords18RGBWith(false, words, bytes, false);
    return bytes;
}

// The words' storage copied out in the machine's own byte order, four bytes a pixel. The copy
// keeps the result valid after the vector is gone.
Bytes bytesOf(const std::vector<std::uint32_t>& words) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(words.data());
    return Bytes(first, first + 4 * words.size());
}

// The expected row is packed first and widened by the plain kernel; the actual row goes from words
// to BGR in a single call. Both must agree for arbitrary 32-bit words.
TEST(BGRRowsTest, SIMDWordKernelsAreThePackingAndTheWideningInOnePass) {
    const BGRRowKernels scalar = scalarBGRRowKernels();
    std::mt19937 random(18);
    const auto targets = simdBGRRowKernelsThisProcessorRuns();
    if (targets.empty()) GTEST_SKIP() << "no SIMD kernels for this processor";
    for (const auto& [target, simd] : targets) {
        // Every SIMD target listed must bring a word kernel. The assertion ends the test here,
        // since the call below would go through a null pointer.
        ASSERT_NE(simd.fromWords18, nullptr) << target;
        for (const std::size_t width : kWidths) {
            const auto words = randomWords(random, width);
            Bytes expected(3 * width + 16, 0xA5);
            Bytes actual(3 * width + 16, 0xA5);
            // The packed temporary lives until the end of this full expression, so its data
            // pointer holds for the whole call.
            scalar.from18RGB(packed18RGB(words).data(), width, expected.data());
            simd.fromWords18(words.data(), width, actual.data());
            EXPECT_EQ(actual, expected) << target << ", width " << width;
        }
    }
}

// widen, swap, flip and pad, each stage on its own buffer.
Bytes stagesOf(int type, int width, int height, const Bytes& pixels) {
    auto rgb = convertToRGB888(type, width, height, pixels);
    // The owned buffer is used through a bare pointer, so the length is worked out here and passed
    // along in each span.
    const std::size_t size = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    swapRedBlue(width, height, {rgb.get(), size});
    const auto rows = flipAndPadRows(width, height, {rgb.get(), size});
    // The flipped rows are longer than the pixels once padded: width 5 and height 2 give 2 x 16 =
    // 32 bytes, against 30 before padding.
    return Bytes(rows.get(),
                 rows.get() + paddedRowLength(width) * static_cast<std::size_t>(height));
}

TEST(BGRRowsTest, BandIsTheConverterStagesInOnePass) {
    std::mt19937 random(7);
    for (const BGRRowKernels kernels : {scalarBGRRowKernels(), simdBGRRowKernels()}) {
        for (const int type : {1, 2, 3}) {
            // Rows of 3, 6, 9, 12, 15 and 111 bytes, which need 1, 2, 3, 0, 1 and 1 pad bytes, so
            // each possible padding occurs.
            for (const int width : {1, 2, 3, 4, 5, 37}) {
                for (const int height : {1, 2, 4}) {
                    const std::size_t pixelBytes = type == 1 ? 2 : 3;
                    const Bytes pixels =
                        randomBytes(random, pixelBytes * static_cast<std::size_t>(width * height));
                    // Stale bytes in the band buffer must not reach the pad bytes.
                    Bytes band(paddedRowLength(width) * static_cast<std::size_t>(height), 0xEE);
                    ASSERT_TRUE(bmpRowsOfBand(kernels, type, width,
                                              static_cast<std::size_t>(height), pixels, band));
                    EXPECT_EQ(band, stagesOf(type, width, height, pixels))
                        << "type " << type << ", " << width << " x " << height;
                }
            }
        }
    }
}

TEST(BGRRowsTest, WordBandIsTheConverterStagesOnItsPackedBytes) {
    const BGRRowKernels kernels = simdBGRRowKernels();
    // A null word kernel means that bands of words cannot be converted here, so there is nothing
    // to compare.
    if (kernels.fromWords18 == nullptr) GTEST_SKIP() << "no SIMD kernels for this processor";
    ASSERT_EQ(bandLayoutFor(kernels, 2), BandLayout::kWords18);
    std::mt19937 random(5);
    for (const int width : {1, 2, 3, 5, 37, 67}) {
        for (const int height : {1, 3, 4}) {
            const auto words = randomWords(random, static_cast<std::size_t>(width * height));
            Bytes band(paddedRowLength(width) * static_cast<std::size_t>(height), 0xEE);
            // The band is given four bytes a pixel, which only the explicit layout argument tells
            // apart from packed 18RGB; the expected rows start from the three-byte packing of the
            // same words.
            ASSERT_TRUE(bmpRowsOfBand(kernels, 2, width, static_cast<std::size_t>(height),
                                      bytesOf(words), band, BandLayout::kWords18));
            EXPECT_EQ(band, stagesOf(2, width, height, packed18RGB(words)))
                << width << " x " << height;
        }
    }
}

TEST(BGRRowsTest, TheReferenceTakes18RGBBandsAndRefusesWords) {
    const BGRRowKernels scalar = scalarBGRRowKernels();
    EXPECT_EQ(bandLayoutFor(scalar, 2), BandLayout::kImage);
    // Type 1 stays in the image's own layout even with the SIMD kernels; the word layout is chosen
    // for type 2.
    EXPECT_EQ(bandLayoutFor(simdBGRRowKernels(), 1), BandLayout::kImage);
    // Both buffers have the full size for 4 x 2: 32 bytes of words and two rows of 12 bytes, which
    // need no padding. The refusal therefore comes from the layout and not from a short span.
    const std::vector<std::uint32_t> words(4 * 2);
    Bytes band(12 * 2);
    EXPECT_FALSE(bmpRowsOfBand(scalar, 2, 4, 2, bytesOf(words), band, BandLayout::kWords18));
}

TEST(BGRRowsTest, OtherTypesAndShortSpansAreRefused) {
    const BGRRowKernels kernels = scalarBGRRowKernels();
    Bytes pixels(2 * 4 * 2);
    Bytes band(12 * 2);
    // The accepted call is the baseline: 16 bytes of RGB565 in, 24 bytes of rows out. Each refusal
    // below changes one argument of it, namely the type to just outside 1 to 3, or a span to one
    // byte short.
    EXPECT_TRUE(bmpRowsOfBand(kernels, 1, 4, 2, pixels, band));
    EXPECT_FALSE(bmpRowsOfBand(kernels, 0, 4, 2, pixels, band));
    EXPECT_FALSE(bmpRowsOfBand(kernels, 4, 4, 2, pixels, band));
    EXPECT_FALSE(bmpRowsOfBand(kernels, 1, 4, 2, std::span(pixels).first(15), band));
    EXPECT_FALSE(bmpRowsOfBand(kernels, 1, 4, 2, pixels, std::span(band).first(23)));
}

}  // namespace
}  // namespace vexa
