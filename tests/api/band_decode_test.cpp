// SPDX-License-Identifier: BSD-2-Clause
// The band form against the whole form, for each coding: it needs only a window of rows (the
// byte limit and the allocator see that, to the byte), and on damaged, truncated or stopped
// decodes it ends with the whole form's status, message and report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tests/api/c_interface_support.h"

namespace vexa {
namespace {

using test::Bytes;
using test::decodeAs;
using test::Decoded;
using test::newDecoder;

// Keeps the bytes it has out and the most it had out at once.
struct TrackingAllocator {
    std::map<void*, std::size_t> live;
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;

    static void* alloc(void* user, std::size_t size) {
        auto* self = static_cast<TrackingAllocator*>(user);
        void* pointer = std::malloc(size);
        if (pointer == nullptr) return nullptr;
        self->live[pointer] = size;
        self->liveBytes += size;
        self->peakBytes = std::max(self->peakBytes, self->liveBytes);
        return pointer;
    }
    static void release(void* user, void* pointer) {
        auto* self = static_cast<TrackingAllocator*>(user);
        self->liveBytes -= self->live.at(pointer);
        self->live.erase(pointer);
        std::free(pointer);
    }
    vexa_allocator table() { return {&alloc, &release, this}; }
    // The peak from now on, above what is out already (the decoder itself).
    void restartPeak() { peakBytes = liveBytes; }
};

struct Banded {
    vexa_status status;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> counts;  // the rows of each band, in order
    vexa_report report;
    std::string message;
};

Banded bandsOf(vexa_decoder* decoder, const Bytes& file, vexa_format format,
               std::uint32_t flags = 0, int stopAfter = -1) {
    struct Taken {
        Banded* banded;
        std::size_t rowBytes;
        int stopAfter;
    };
    vexa_info info{};
    vexa_probe(file.data(), file.size(), &info);
    Banded banded{};
    Taken taken{&banded, info.width * vexa_format_bytes_per_pixel(format), stopAfter};
    banded.status = vexa_decode_bands(
        decoder, file.data(), file.size(), format, flags,
        [](void* user, std::uint32_t first, std::uint32_t count, const std::uint8_t* rows,
           std::size_t stride) {
            auto* t = static_cast<Taken*>(user);
            EXPECT_EQ(stride, t->rowBytes);
            EXPECT_EQ(first * t->rowBytes, t->banded->pixels.size());
            t->banded->pixels.insert(t->banded->pixels.end(), rows, rows + count * stride);
            t->banded->counts.push_back(count);
            return static_cast<int>(t->banded->counts.size()) == t->stopAfter ? 1 : 0;
        },
        &taken);
    vexa_decoder_report(decoder, &banded.report);
    banded.message = vexa_decoder_message(decoder);
    return banded;
}

void expectSameReport(const vexa_report& band, const vexa_report& whole, const std::string& what) {
    EXPECT_EQ(band.rows_decoded, whole.rows_decoded) << what;
    EXPECT_EQ(band.bitstream_end, whole.bitstream_end) << what;
    EXPECT_EQ(band.escape_end, whole.escape_end) << what;
    EXPECT_EQ(band.trailing_bytes, whole.trailing_bytes) << what;
    EXPECT_EQ(band.fault_offset, whole.fault_offset) << what;
    EXPECT_EQ(band.fault_block_x, whole.fault_block_x) << what;
    EXPECT_EQ(band.fault_block_y, whole.fault_block_y) << what;
}

constexpr int kWideHeight = 64;

// A 4096-wide image decodes bandwise under a byte limit that refuses the whole form, and the
// limit counts exactly what the band form takes from the allocator.
TEST(CInterfaceBandsTest, ScratchIsAWindowOfRowsUnderTheByteLimit) {
    // Three quarters of the smallest native image (lossless16's), half the RGB888 output.
    constexpr std::uint64_t kLimit = 4096 * 96;
    for (const auto& sample : test::samples(4096, kWideHeight)) {
        TrackingAllocator tracking;
        const vexa_allocator allocator = tracking.table();
        const auto decoder = newDecoder(&allocator);
        const Decoded whole = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_RGB888);
        ASSERT_EQ(whole.status, VEXA_OK) << sample.name;

        tracking.restartPeak();
        const Banded unlimited = bandsOf(decoder.get(), sample.file, VEXA_FORMAT_RGB888);
        ASSERT_EQ(unlimited.status, VEXA_OK) << sample.name;
        EXPECT_EQ(unlimited.pixels, whole.pixels) << sample.name;
        EXPECT_EQ(unlimited.counts, std::vector<std::uint32_t>(kWideHeight / 16, 16))
            << sample.name;
        const std::uint64_t scratch = tracking.peakBytes - tracking.liveBytes;
        EXPECT_LT(scratch, kLimit) << sample.name;

        ASSERT_EQ(vexa_decoder_set_limits(decoder.get(), 0, kLimit), VEXA_OK);
        EXPECT_EQ(decodeAs(decoder.get(), sample.file, VEXA_FORMAT_RGB888).status,
                  VEXA_ERROR_OVER_LIMIT)
            << sample.name;
        ASSERT_EQ(vexa_decoder_set_limits(decoder.get(), 0, scratch), VEXA_OK);
        const Banded limited = bandsOf(decoder.get(), sample.file, VEXA_FORMAT_RGB888);
        EXPECT_EQ(limited.status, VEXA_OK) << sample.name;
        EXPECT_EQ(limited.pixels, whole.pixels) << sample.name;
        ASSERT_EQ(vexa_decoder_set_limits(decoder.get(), 0, scratch - 1), VEXA_OK);
        const Banded refused = bandsOf(decoder.get(), sample.file, VEXA_FORMAT_RGB888);
        EXPECT_EQ(refused.status, VEXA_ERROR_OVER_LIMIT) << sample.name;
        EXPECT_EQ(refused.message, "over the limit: " + std::to_string(scratch) +
                                       " bytes of memory, the limit is " +
                                       std::to_string(scratch - 1))
            << sample.name;
        EXPECT_TRUE(refused.counts.empty()) << sample.name;
    }
}

// Cut and damaged files of each coding, with and without the partial form: the band form ends
// as the whole form does, and hands out the whole form's rows (all of them in the partial form,
// those before the fault without it) in bands of 16.
TEST(CInterfaceBandsTest, FaultsEndAsTheWholeFormDoes) {
    const auto decoder = newDecoder();
    for (const auto& sample : test::samples()) {
        const Decoded intact = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_BGRA8888);
        std::vector<Bytes> files;
        for (const std::size_t size : {std::size_t{20}, sample.file.size() / 3,
                                       sample.file.size() * 2 / 3, sample.file.size() - 1}) {
            files.emplace_back(sample.file.begin(), sample.file.begin() + static_cast<long>(size));
        }
        Bytes flipped = sample.file;
        for (std::size_t i = 16 + flipped.size() / 2; i < flipped.size(); ++i) flipped[i] ^= 0x5A;
        files.push_back(flipped);
        for (std::size_t f = 0; f < files.size(); ++f) {
            for (const std::uint32_t flags : {0u, std::uint32_t{VEXA_DECODE_ALLOW_PARTIAL}}) {
                const std::string what = std::string(sample.name) + " file " + std::to_string(f) +
                                         " flags " + std::to_string(flags);
                const Decoded whole =
                    decodeAs(decoder.get(), files[f], VEXA_FORMAT_BGRA8888, flags, 37 * 29 * 4);
                const Banded band = bandsOf(decoder.get(), files[f], VEXA_FORMAT_BGRA8888, flags);
                EXPECT_EQ(band.status, whole.status) << what;
                EXPECT_EQ(band.message, whole.message) << what;
                expectSameReport(band.report, whole.report, what);
                // Without the partial form a failed decode leaves the buffer unspecified, so the
                // rows before the fault are checked against the intact file.
                const bool kept = whole.status == VEXA_OK || flags != 0;
                const std::size_t rows = kept ? 29 : whole.report.rows_decoded;
                const auto& expected = kept ? whole.pixels : intact.pixels;
                EXPECT_EQ(band.pixels.size(), rows * 37 * 4) << what;
                EXPECT_TRUE(std::equal(band.pixels.begin(), band.pixels.end(), expected.begin()))
                    << what;
                for (std::size_t b = 0; b + 1 < band.counts.size(); ++b) {
                    EXPECT_EQ(band.counts[b], 16u) << what;
                }
            }
        }
    }
}

// A callback that stops at any band ends the decode with the whole decode's report, in every
// coding and also in the grey bands of the partial form.
TEST(CInterfaceBandsTest, StoppingKeepsTheWholeDecodesReport) {
    const auto decoder = newDecoder();
    for (const auto& sample : test::samples()) {
        const Bytes cut(sample.file.begin(), sample.file.begin() + 40);
        for (const Bytes* file : {&sample.file, &cut}) {
            const std::uint32_t flags = file == &cut ? VEXA_DECODE_ALLOW_PARTIAL : 0;
            const Decoded whole =
                decodeAs(decoder.get(), *file, VEXA_FORMAT_RGB888, flags, 37 * 29 * 3);
            for (const int stopAfter : {1, 2}) {
                const std::string what = std::string(sample.name) + " flags " +
                                         std::to_string(flags) + " stop " +
                                         std::to_string(stopAfter);
                const Banded band =
                    bandsOf(decoder.get(), *file, VEXA_FORMAT_RGB888, flags, stopAfter);
                EXPECT_EQ(band.status, VEXA_ERROR_ABORTED) << what;
                EXPECT_EQ(band.counts.size(), static_cast<std::size_t>(stopAfter)) << what;
                EXPECT_EQ(band.message,
                          "aborted by the caller at row " + std::to_string(16 * (stopAfter - 1)))
                    << what;
                expectSameReport(band.report, whole.report, what);
                EXPECT_TRUE(
                    std::equal(band.pixels.begin(), band.pixels.end(), whole.pixels.begin()))
                    << what;
            }
        }
    }
}

}  // namespace
}  // namespace vexa
