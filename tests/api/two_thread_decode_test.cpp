// SPDX-License-Identifier: BSD-2-Clause
// vexa_decoder_set_threads: a decode on two threads gives what the same decode gives on one, in
// every result the caller sees: the status, the message, the report and every byte of the buffer,
// for whole, truncated and damaged files, with and without the partial form, under a byte limit
// and with a failing allocator. The tsan preset runs these under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/lossy16/lossy_context.h"
#include "tests/api/c_interface_support.h"

namespace vexa {
namespace {

using test::Bytes;

// Large enough for the second thread, sides not multiples of 4.
constexpr std::uint32_t kSide = 2050;
const Bytes& largeLossy() {
    static const Bytes file = test::randomBlockLossyFile(kSide, kSide, 5);
    return file;
}

struct Outcome {
    vexa_status status;
    std::string message;
    vexa_report report;
    std::vector<std::uint8_t> pixels;
};

void expectSame(const Outcome& one, const Outcome& two, const std::string& name) {
    EXPECT_EQ(one.status, two.status) << name;
    EXPECT_EQ(one.message, two.message) << name;
    EXPECT_EQ(one.report.rows_decoded, two.report.rows_decoded) << name;
    EXPECT_EQ(one.report.bitstream_end, two.report.bitstream_end) << name;
    EXPECT_EQ(one.report.trailing_bytes, two.report.trailing_bytes) << name;
    EXPECT_EQ(one.report.fault_offset, two.report.fault_offset) << name;
    EXPECT_EQ(one.report.fault_block_x, two.report.fault_block_x) << name;
    EXPECT_EQ(one.report.fault_block_y, two.report.fault_block_y) << name;
    EXPECT_TRUE(one.pixels == two.pixels) << name;
}

Outcome decodeOn(int threads, const Bytes& file, vexa_format format, std::uint32_t flags,
                 const vexa_allocator* allocator = nullptr, std::uint64_t maxBytes = 0) {
    const auto decoder = test::newDecoder(allocator);
    EXPECT_EQ(vexa_decoder_set_threads(decoder.get(), threads), VEXA_OK);
    EXPECT_EQ(vexa_decoder_set_limits(decoder.get(), 0, maxBytes), VEXA_OK);
    // The buffer is sized for the whole image whatever the file holds, so that a truncated file
    // still decodes into it.
    const test::Decoded result =
        test::decodeAs(decoder.get(), file, format, flags,
                       std::size_t{kSide} * kSide * vexa_format_bytes_per_pixel(format));
    return {result.status, result.message, result.report, result.pixels};
}

TEST(CInterfaceTwoThreadDecode, TheSetterRefusesNegativeCountsAndNoDecoder) {
    const auto decoder = test::newDecoder();
    EXPECT_EQ(vexa_decoder_set_threads(nullptr, 2), VEXA_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vexa_decoder_set_threads(decoder.get(), -1), VEXA_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vexa_decoder_set_threads(decoder.get(), 0), VEXA_OK);
    EXPECT_EQ(vexa_decoder_set_threads(decoder.get(), 64), VEXA_OK);
}

TEST(CInterfaceTwoThreadDecode, WholeTruncatedAndDamagedFilesGiveTheOneThreadResults) {
    const Bytes& whole = largeLossy();
    std::vector<std::pair<std::string, Bytes>> files = {{"whole", whole}};
    // Cuts inside the first block row and in the middle.
    for (const std::size_t size : {std::size_t{300}, whole.size() / 2 + 7}) {
        files.emplace_back("cut at " + std::to_string(size),
                           Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    }
    for (const std::size_t at : {std::size_t{200}, whole.size() / 2}) {
        Bytes damaged = whole;
        damaged[at] ^= 0xFF;
        files.emplace_back("changed at " + std::to_string(at), damaged);
    }
    // Into the caller's buffer in the native layout, and through a scratch image into RGB888.
    struct Form {
        vexa_format format;
        std::uint32_t flags;
    };
    for (const auto& [name, file] : files) {
        for (const Form form :
             {Form{VEXA_FORMAT_RGB565, VEXA_DECODE_ALLOW_PARTIAL}, Form{VEXA_FORMAT_RGB888, 0}}) {
            const std::string label = name + " format " + std::to_string(form.format);
            expectSame(decodeOn(0, file, form.format, form.flags),
                       decodeOn(2, file, form.format, form.flags), label);
        }
    }
}

// Counts the bytes handed out, and fails from a chosen allocation on.
struct CountingAllocator {
    std::size_t calls = 0;
    std::size_t failFrom = SIZE_MAX;
    std::size_t bytes = 0;

    static void* alloc(void* user, std::size_t size) {
        auto* self = static_cast<CountingAllocator*>(user);
        if (self->calls++ >= self->failFrom) return nullptr;
        self->bytes += size;
        return std::malloc(size);
    }
    static void release(void*, void* pointer) { std::free(pointer); }
};

TEST(CInterfaceTwoThreadDecode, TheSecondThreadsMemoryIsWithinTheLimitAndFromTheAllocator) {
    // One thread takes a window of block rows; two take a queue of parsed rows besides, from the
    // allocator.
    std::size_t bytes[2] = {};
    for (const int threads : {0, 2}) {
        CountingAllocator counting;
        const vexa_allocator allocator{CountingAllocator::alloc, CountingAllocator::release,
                                       &counting};
        const Outcome decoded = decodeOn(threads, largeLossy(), VEXA_FORMAT_RGB565, 0, &allocator);
        EXPECT_EQ(decoded.status, VEXA_OK);
        bytes[threads / 2] = counting.bytes;
    }
    EXPECT_GT(bytes[1], bytes[0]);

    // RGB565 goes straight into the caller's buffer, so the limit measures the coding's memory:
    // below the window both refuse, below the queue and window the decode stays on one thread,
    // and from there it has two; the result is the same each time.
    const std::uint64_t window = core::lossyWindowBytes(kSide);
    const std::uint64_t queueAndWindow = core::lossyTwoThreadBytes(kSide);
    for (const std::uint64_t limit : {window - 1, window, queueAndWindow - 1, queueAndWindow}) {
        expectSame(decodeOn(0, largeLossy(), VEXA_FORMAT_RGB565, 0, nullptr, limit),
                   decodeOn(2, largeLossy(), VEXA_FORMAT_RGB565, 0, nullptr, limit),
                   "limit " + std::to_string(limit));
    }
    EXPECT_EQ(decodeOn(2, largeLossy(), VEXA_FORMAT_RGB565, 0, nullptr, window - 1).status,
              VEXA_ERROR_OVER_LIMIT);
    // An allocator that fails from its nth allocation on (the 0th is the decoder's own) fails
    // both decodes alike.
    for (std::size_t failFrom = 1; failFrom < 4; ++failFrom) {
        Outcome outcomes[2];
        for (const int threads : {0, 2}) {
            CountingAllocator counting;
            counting.failFrom = failFrom;
            const vexa_allocator allocator{CountingAllocator::alloc, CountingAllocator::release,
                                           &counting};
            outcomes[threads / 2] = decodeOn(threads, largeLossy(), VEXA_FORMAT_RGB888,
                                             VEXA_DECODE_ALLOW_PARTIAL, &allocator);
        }
        expectSame(outcomes[0], outcomes[1], "failing from allocation " + std::to_string(failFrom));
    }
}

}  // namespace
}  // namespace vexa
