// SPDX-License-Identifier: BSD-2-Clause
// The partial form on every truncation of a sample of each coding: the rows decoded before the
// fault are those of the whole file, the others mid-grey, through both the buffer and the bands.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/api/c_interface_support.h"

namespace vexa {
namespace {

using test::Bytes;
using test::decodeAs;
using test::Decoded;

// These follow the default size of test::samples(), 37 x 29 in RGB888, and must change with it.
constexpr std::size_t kRowBytes = 37 * 3;
constexpr std::uint32_t kHeight = 29;

// The statuses a cut behind the header may end with; any other means that the file was refused for
// a different reason.
bool isDataFault(vexa_status status) {
    return status == VEXA_ERROR_TRUNCATED || status == VEXA_ERROR_DAMAGED ||
           status == VEXA_ERROR_ESCAPE_OUTSIDE_FILE;
}

// Gathers whatever rows are handed out and drops the status, which the caller has already checked
// through the buffer form.
std::vector<std::uint8_t> bandsOf(vexa_decoder* decoder, const Bytes& file, std::uint32_t flags) {
    std::vector<std::uint8_t> rows;
    vexa_decode_bands(
        decoder, file.data(), file.size(), VEXA_FORMAT_RGB888, flags,
        [](void* user, std::uint32_t, std::uint32_t count, const std::uint8_t* band,
           std::size_t stride) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(user);
            out->insert(out->end(), band, band + count * stride);
            return 0;
        },
        &rows);
    return rows;
}

TEST(PartialDecodeTest, EveryTruncationKeepsTheRowsBeforeItsFault) {
    const auto decoder = test::newDecoder();
    for (const auto& sample : test::samples()) {
        const Decoded whole = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_RGB888);
        ASSERT_EQ(whole.status, VEXA_OK);
        std::uint32_t lastRows = 0;
        std::uint32_t mostRows = 0;
        // Starts at 16 so that the header is whole, and stops one byte short of the intact file.
        for (std::size_t size = 16; size < sample.file.size(); ++size) {
            const Bytes file(sample.file.begin(), sample.file.begin() + static_cast<long>(size));
            const Decoded partial = decodeAs(decoder.get(), file, VEXA_FORMAT_RGB888,
                                             VEXA_DECODE_ALLOW_PARTIAL, whole.pixels.size());
            ASSERT_TRUE(isDataFault(partial.status)) << sample.name << " " << size;
            const std::uint32_t rows = partial.report.rows_decoded;
            // Rows are finished in blocks of four. The last of the eight block rows holds only row
            // 28, and a cut file never completes it, so the count stays at 28 or less.
            ASSERT_TRUE(rows % 4 == 0 && rows < kHeight) << sample.name << " " << size;
            ASSERT_GE(rows, lastRows) << "a longer file decodes no fewer rows";
            lastRows = rows;
            mostRows = std::max(mostRows, rows);
            // With 8 rows decoded the split is at byte 888: the intact image before it, grey from
            // there on.
            const auto split = static_cast<std::ptrdiff_t>(rows * kRowBytes);
            ASSERT_TRUE(std::equal(partial.pixels.begin(), partial.pixels.begin() + split,
                                   whole.pixels.begin()))
                << sample.name << " " << size;
            // decodeAs fills the buffer with 0xEE first, so the 128s must have been written by the
            // decode.
            ASSERT_TRUE(std::all_of(partial.pixels.begin() + split, partial.pixels.end(),
                                    [](std::uint8_t b) { return b == 128; }))
                << sample.name << " " << size;

            // Without the flag the fault and its row count are the same.
            const Decoded strict = decodeAs(decoder.get(), file, VEXA_FORMAT_RGB888);
            ASSERT_EQ(strict.status, partial.status);
            ASSERT_EQ(strict.report.rows_decoded, rows);
            // Only some sizes go through the bands as well, which keeps the run short.
            if (size % 97 == 0) {
                // With the flag the bands include the grey rows and make up the full image;
                // without it they end at the fault, after 888 bytes for 8 rows.
                EXPECT_EQ(bandsOf(decoder.get(), file, VEXA_DECODE_ALLOW_PARTIAL), partial.pixels);
                const auto exact = bandsOf(decoder.get(), file, 0);
                EXPECT_EQ(exact.size(), rows * kRowBytes) << sample.name << " " << size;
            }
        }
        EXPECT_EQ(mostRows, 28u) << sample.name << ": the last full band decodes before the end";
    }
}

}  // namespace
}  // namespace vexa
