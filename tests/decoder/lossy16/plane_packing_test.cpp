// SPDX-License-Identifier: BSD-2-Clause
// Packing of the three planes into RGB565 pixels, with and without padding to drop.
#include "decoder/lossy16/plane_packing.h"

#include <gtest/gtest.h>

#include <vector>

#include "decoder/lossy16/lossy_context.h"
#include "tests/decoder/lossy16/lossy_test_support.h"

namespace vexa {
namespace {

using test::rgb565;

// Planes of the padded size whose samples tell their index apart after packing: red and blue
// count in steps of 8, green in steps of 4, so no low bit is dropped.
class PackingPlanes {
  public:
    // The context is dereferenced without a test, so the size must be one that makeLossyContext
    // accepts. The qp of 0 does not matter here, as the samples are filled in directly.
    PackingPlanes(int width, int height)
        : context_(*makeLossyContext(static_cast<std::size_t>(width),
                                     static_cast<std::size_t>(height), 0)) {
        const LossyContext& context = context_;
        samples_.resize(3 * context.planeSize);
        for (std::size_t s = 0; s < context.planeSize; ++s) {
            samples_[s] = red(s);
            samples_[context.planeSize + s] = green(s);
            samples_[context.twoPlaneSize + s] = blue(s);
        }
        // Packing receives only the context, so it reaches the samples through this call. The
        // low-bits test edits samples() afterwards and relies on the packer seeing the edits, so
        // the vector must keep its storage from here on.
        attachPlanes(context_, samples_);
    }

    static std::uint8_t red(std::size_t s) { return static_cast<std::uint8_t>(8 * (s % 32)); }
    static std::uint8_t green(std::size_t s) { return static_cast<std::uint8_t>(4 * (s / 3 % 64)); }
    // Runs from 248 down to 8 with period 31 against red's 32, so a pair of red and blue first
    // recurs after 31 * 32 = 992 samples.
    static std::uint8_t blue(std::size_t s) {
        return static_cast<std::uint8_t>(248 - 8 * (s % 31));
    }
    static std::uint16_t pixelOf(std::size_t s) { return rgb565(red(s), green(s), blue(s)); }

    std::vector<std::uint8_t>& samples() { return samples_; }
    const LossyContext& context() const { return context_; }

  private:
    LossyContext context_;
    std::vector<std::uint8_t> samples_;
};

TEST(PlanePackingTest, KeepsImageSamplesAndSkipsPadding) {
    struct Case {
        int width;
        int height;
        bool aligned;
    };
    // Both sides of the aligned sizes are multiples of 4. Of the others, 5x3 has padding to drop
    // in both directions, 4x6 only below the image and 7x4 only at its right.
    const Case cases[] = {{8, 8, true}, {4, 4, true}, {5, 3, false}, {4, 6, false}, {7, 4, false}};
    for (const Case& c : cases) {
        const PackingPlanes planes(c.width, c.height);
        const std::size_t paddedWidth = planes.context().paddedWidth;
        const auto pixels = static_cast<std::size_t>(c.width * c.height);
        // One spare pixel shows that nothing is written past the image.
        std::vector<std::uint16_t> output(pixels + 1, 0xBEEF);
        if (c.aligned) {
            packPlanesTo565(planes.context(), {output.data(), pixels});
        } else {
            packPlanesTo565Cropped(planes.context(), {output.data(), pixels},
                                   static_cast<std::size_t>(c.height));
        }
        for (std::size_t y = 0; y < static_cast<std::size_t>(c.height); ++y) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(c.width); ++x) {
                // Output rows follow each other without a gap while plane rows are paddedWidth
                // apart: in the 5x3 case the pixel at 0,1 is output[5] but comes from sample 8.
                EXPECT_EQ(output[y * static_cast<std::size_t>(c.width) + x],
                          PackingPlanes::pixelOf(y * paddedWidth + x))
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(output[pixels], 0xBEEF) << c.width << "x" << c.height;
    }
}

TEST(PlanePackingTest, DropsLowBitsWithoutRounding) {
    PackingPlanes planes(4, 4);
    auto& samples = planes.samples();
    const std::size_t planeSize = 16;
    // Red and blue keep their top 5 bits, green its top 6. So 7, 3, 7 gives 0, where rounding to
    // nearest would give 1 in each field, and 8, 4, 8 gives 1 << 11 | 1 << 5 | 1 = 0x0821.
    const std::uint8_t rgb[3][3] = {{255, 255, 255}, {7, 3, 7}, {8, 4, 8}};
    for (std::size_t s = 0; s < 3; ++s) {
        for (std::size_t p = 0; p < 3; ++p) samples[p * planeSize + s] = rgb[s][p];
    }
    std::vector<std::uint16_t> output(16);
    packPlanesTo565(planes.context(), output);
    EXPECT_EQ(output[0], 0xFFFF);
    EXPECT_EQ(output[1], 0x0000);
    EXPECT_EQ(output[2], 0x0821);
}

}  // namespace
}  // namespace vexa
