// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/common/bit_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vexa {
namespace {

// One number to write and read back: value must fit in its low width bits, since the writer drops
// higher bits and the comparison after reading would then fail.
struct Field {
    std::uint32_t value;
    int width;
};

// Packs the fields from the highest bit down with no gaps between them, and leaves the unused low
// bits of the last byte 0. The fields {5, 3 bits} and {1, 2 bits} give 101 01, stored as 0xA8.
std::vector<std::uint8_t> writeFields(const std::vector<Field>& fields) {
    std::vector<std::uint8_t> out;
    int used = 0;
    for (const Field& field : fields) {
        for (int bit = field.width - 1; bit >= 0; --bit) {
            if (used % 8 == 0) out.push_back(0);
            if ((field.value >> bit) & 1)
                out.back() |= static_cast<std::uint8_t>(0x80 >> (used % 8));
            ++used;
        }
    }
    return out;
}

// Reading back what a seeded writer wrote, at every start offset and with every refill rhythm,
// gives the same fields: the result depends only on the bit string.
TEST(BitReaderTest, ReadsBackRandomFieldsAtAnyStart) {
    std::mt19937 random(7);
    // The start cycles through 5 values and the refill rhythm through 2, so the 200 trials meet
    // each of the 10 pairs 20 times.
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<Field> fields(std::uniform_int_distribution<int>(1, 60)(random));
        for (Field& field : fields) {
            field.width = std::uniform_int_distribution<int>(1, 22)(random);
            field.value = static_cast<std::uint32_t>(random()) & ((1u << field.width) - 1);
        }
        const std::size_t start = static_cast<std::size_t>(trial % 5);
        // The bytes before start are not zero, so that a reader beginning at the wrong byte is
        // likely to return wrong fields.
        std::vector<std::uint8_t> file(start, 0xAA);
        const auto payload = writeFields(fields);
        file.insert(file.end(), payload.begin(), payload.end());

        BitReader reader(file, start);
        std::uint64_t consumed = 0;
        for (const Field& field : fields) {
            // Odd trials leave all refilling to ensure().
            if (trial % 2 == 0) reader.refill();
            reader.ensure(field.width);
            ASSERT_EQ(reader.read(field.width), field.value);
            consumed += static_cast<std::uint64_t>(field.width);
            // The count begins at start, not at the beginning of the file.
            ASSERT_EQ(reader.consumedBits(), consumed);
        }
        EXPECT_TRUE(reader.consumedWithinInput());
    }
}

TEST(BitReaderTest, BytesPastTheEndReadAsZeroAndCountAsOverrun) {
    const std::vector<std::uint8_t> file = {0xFF, 0xFF};
    BitReader reader(file, 1);
    // Start 1 leaves exactly 8 bits: using them all is still within the input, and the ninth is
    // the overrun.
    EXPECT_EQ(reader.read(8), 0xFFu);
    EXPECT_TRUE(reader.consumedWithinInput());
    EXPECT_EQ(reader.read(1), 0u);
    EXPECT_FALSE(reader.consumedWithinInput());
}

TEST(BitReaderTest, StartPastTheEndIsAnOverrunOnlyOnceABitIsConsumed) {
    const std::vector<std::uint8_t> file = {0x01};
    // The start alone, three bytes past the end, is no overrun; consuming bits there makes it one.
    BitReader reader(file, 4);
    EXPECT_TRUE(reader.consumedWithinInput());
    EXPECT_EQ(reader.read(3), 0u);
    EXPECT_FALSE(reader.consumedWithinInput());
}

}  // namespace
}  // namespace vexa
