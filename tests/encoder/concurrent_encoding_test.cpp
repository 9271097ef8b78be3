// SPDX-License-Identifier: BSD-2-Clause
// Lossy encodings rebuild every block with the decoder's kernels, each with a context of its own:
// images encoded at the same time come out as they do one at a time.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "encoder/encoder.h"
#include "tests/encoder/encoder_test_support.h"

namespace vexa {
namespace {

TEST(ConcurrentEncodingTest, TwoImagesAtOnceGiveTheBytesOfOneAtATime) {
    const RgbImage images[2] = {test::structuredImage(61, 45, 1), test::structuredImage(32, 70, 2)};
    EncodeOptions options;
    options.mode = EncodeMode::kLossy;
    options.qp = 18;
    const std::vector<std::uint8_t> alone[2] = {encodeImage(images[0], options),
                                                encodeImage(images[1], options)};
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint8_t> together[2];
        std::thread first([&] { together[0] = encodeImage(images[0], options); });
        std::thread second([&] { together[1] = encodeImage(images[1], options); });
        first.join();
        second.join();
        ASSERT_EQ(together[0], alone[0]) << "round " << round;
        ASSERT_EQ(together[1], alone[1]) << "round " << round;
    }
}

}  // namespace
}  // namespace vexa
