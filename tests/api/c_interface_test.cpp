// SPDX-License-Identifier: BSD-2-Clause
// The C interface: every status from a small fixture with its message and report, the pixel
// formats and strides against the converter's own decode, limits, the allocator and the bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/api/c_interface_support.h"
#include "tests/decoder/lossy16/lossy_test_support.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

using test::Bytes;
using test::decodeAs;
using test::Decoded;
using test::newDecoder;

// A 4 x 4 lossless image: predicted from the left, an escape first, then fifteen repeats; the
// escape stream holds 0xF800 at escapeOffset.
Bytes oneEscapeImage(std::uint32_t escapeOffset) {
    // The 21 code bits take three bytes, so the stream fills bytes 16 to 18 after the 16-byte
    // header. The escape value is stored low byte first, right behind it at byte 19, and the file
    // ends at byte 21.
    const Bytes stream = test::bits("00 0111 111111111111111");
    return test::vexaFile(test::header16(4, 4, 0, escapeOffset), {stream, {0x00, 0xF8}});
}
// The one offset at which the escape value really lies. Other offsets, such as 1000, make the
// first block ask for bytes that are elsewhere or past the end.
constexpr std::uint32_t kEscapeAfterStream = 16 + 3;

// Takes the file by value, so the shared sample stays intact for the next fixture. The index is
// not checked and must lie inside the file.
Bytes withByte(Bytes file, std::size_t at, std::uint8_t value) {
    file[at] = value;
    return file;
}

// Also works on its own copy. A size above the file's would append zeros instead of cutting, so
// callers pass a smaller one.
Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

// Each fixture is decoded, its status, message and report are compared with the table, and then
// the same bytes go through the probe to see which of the faults it finds as well.
TEST(CInterfaceTest, EveryReasonFromAFixture) {
    const Bytes lossless16 = test::samples()[0].file;
    const Bytes lossless18 = test::samples()[2].file;
    // The fixed seed gives the same noise on every run. At 100 bytes it is longer than a header,
    // so it is refused for its magic and not for its length.
    std::mt19937 random(7);
    Bytes noise(100);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    Bytes bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Three fifths of the way in lies past the least size that the header implies, so the fault
    // comes up while a block is being decoded and the report names that block.
    const std::size_t cutAt = lossless18.size() * 3 / 5;
    struct Case {
        const char* name;
        Bytes file;
        vexa_status status;
        const char* message;
        std::int64_t faultOffset;  // -1: not checked
        std::int32_t blockY;       // -2: not checked
    };
    // Offsets name the field at fault: 4 for the sizes (also when only the height is bad), 8 for
    // the type, 10 for the qp and 11 for the version. For a truncation it is the byte where the
    // file ends, but for an escape it is the byte that was needed, 1000, though the file ends at
    // 21. A blockY of -1 expects a fault that belongs to no block.
    const Case cases[] = {
        {"empty file", {}, VEXA_ERROR_NOT_VEXA, "not a Vexa file: the file is empty", 0, -1},
        {"random bytes", noise, VEXA_ERROR_NOT_VEXA, "no VXIM magic at byte 0", 0, -1},
        {"a BMP", bmp, VEXA_ERROR_NOT_VEXA, "no VXIM magic", 0, -1},
        {"wrong version", withByte(lossless16, 11, kVersion18), VEXA_ERROR_UNSUPPORTED_VERSION,
         "unsupported version: 10 at byte 11, this family's is 101", 11, -1},
        {"type 3", withByte(lossless16, 8, 3), VEXA_ERROR_UNSUPPORTED_CODING, "old encoder", 8, -1},
        {"type 7", withByte(lossless16, 8, 7), VEXA_ERROR_UNSUPPORTED_CODING,
         "unsupported coding: type 7", 8, -1},
        {"zero width", test::vexaFile(test::header16(0, 4), {Bytes(8)}), VEXA_ERROR_BAD_SIZE,
         "bad size: 0 x 4", 4, -1},
        {"negative height", test::vexaFile(test::header18(4, -3), {Bytes(8)}), VEXA_ERROR_BAD_SIZE,
         "bad size: 4 x -3", 4, -1},
        {"header cut short", cut(lossless16, 10), VEXA_ERROR_TRUNCATED,
         "truncated: the header ends at byte 10 of 16", 10, -1},
        {"data cut short of the sizes' least", cut(lossless16, 20), VEXA_ERROR_TRUNCATED,
         "truncated: the data ends at byte 20 of at least 36", 20, -1},
        {"data cut inside the stream", cut(lossless18, cutAt), VEXA_ERROR_TRUNCATED,
         "truncated: the data ends at byte", static_cast<std::int64_t>(cutAt), -2},
        {"escape offset past the end", oneEscapeImage(1000), VEXA_ERROR_ESCAPE_OUTSIDE_FILE,
         "escape stream outside the file: block (0, 0) needs an escaped pixel at byte 1000, the "
         "file ends at byte 21",
         1000, 0},
        {"lossy qp 52", test::lossyFile(4, 4, 52, "111"), VEXA_ERROR_DAMAGED,
         "damaged data: qp 52 at byte 10 is above 51", 10, -1},
        {"lossy run past the last position",
         test::lossyFile(4, 8, 0, "111  100 001 1110 001 0001 1 1 1"), VEXA_ERROR_DAMAGED,
         "damaged data at block (0, 1)", -1, 1},
    };
    // One decoder serves all cases, so a message or report left over from the case before would
    // show as a mismatch.
    const auto decoder = newDecoder();
    // The explicit size also keeps decodeAs from probing the file first, so fixtures with a broken
    // header still reach the decode with a real buffer.
    for (const Case& c : cases) {
        // The buffer is large enough for any of the fixtures.
        const Decoded decoded = decodeAs(decoder.get(), c.file, VEXA_FORMAT_RGB888, 0, 1 << 16);
        EXPECT_EQ(decoded.status, c.status) << c.name << ": " << decoded.message;
        EXPECT_EQ(decoded.report.status, c.status) << c.name;
        // A substring is enough, since some cases give only the telling part of the message.
        EXPECT_NE(decoded.message.find(c.message), std::string::npos)
            << c.name << ": " << decoded.message;
        if (c.faultOffset >= 0) {
            EXPECT_EQ(decoded.report.fault_offset, static_cast<std::uint64_t>(c.faultOffset))
                << c.name;
        }
        // Which block the cut hits depends on what the encoder wrote, so it is not in the table.
        // Instead the message must name the same block as the report.
        if (c.blockY == -2) {
            EXPECT_GE(decoded.report.fault_block_y, 0) << c.name;
            EXPECT_NE(
                decoded.message.find(", in block (" + std::to_string(decoded.report.fault_block_x) +
                                     ", " + std::to_string(decoded.report.fault_block_y) + ")"),
                std::string::npos)
                << c.name << ": " << decoded.message;
        } else {
            EXPECT_EQ(decoded.report.fault_block_y, c.blockY) << c.name;
        }
        // The probe names the header's faults alone: it needs no more than the header.
        vexa_info info{};
        const vexa_status probed = vexa_probe(c.file.data(), c.file.size(), &info);
        // A truncation counts as the header's only below 16 bytes: the file cut to 10 fails in the
        // probe, while the one cut to 20 passes it although its data is short of the least 36.
        const bool headerFault = c.status != VEXA_ERROR_TRUNCATED || c.file.size() < 16;
        // Two cases are reported as damaged. The one at byte 10 is the qp, which the header holds,
        // so the probe must report it too; the run past the last position is found only by
        // decoding, so there the probe returns OK.
        const bool streamFault = c.status == VEXA_ERROR_ESCAPE_OUTSIDE_FILE ||
                                 (c.status == VEXA_ERROR_DAMAGED && c.faultOffset != 10);
        EXPECT_EQ(probed, headerFault && !streamFault ? c.status : VEXA_OK) << c.name;
    }
}

// The limits are checked before anything is allocated: an allocator that counts its calls sees
// none for an image over a limit.
struct CountingAllocator {
    // Counts refused calls too, but not releases.
    int calls = 0;
    int failFrom = 1 << 30;  // the call from which every allocation fails
    static void* alloc(void* user, std::size_t size) {
        auto* self = static_cast<CountingAllocator*>(user);
        // The count before this call is compared, so failFrom is a zero-based index: 0 fails the
        // very first call, and 5 lets five through. Once reached, later calls fail as well,
        // because the count only grows.
        return self->calls++ >= self->failFrom ? nullptr : std::malloc(size);
    }
    static void release(void*, void* pointer) { std::free(pointer); }
    // The table points back to this object, which must therefore outlive the decoder. The tests
    // declare it before the decoder, so it is destroyed after it.
    vexa_allocator table() { return {&alloc, &release, this}; }
};

// Each limit is tried one below what the image needs, and then both at exactly the need, which
// must pass.
TEST(CInterfaceTest, LimitsRefuseBeforeAnyAllocation) {
    // 37 x 29: 1073 pixels; 2146 bytes of RGB565 values and a window of 3 planes of 6 rows of 40
    const auto lossy = test::samples()[1].file;
    struct Case {
        const char* name;
        std::uint64_t maxPixels;
        std::uint64_t maxBytes;
        vexa_status status;
        const char* message;
    };
    // The memory adds up to 2146 + 3 * 6 * 40 = 2866 bytes, so 2865 is one short. A pixel limit of
    // 0 refuses nothing, which lets the second case get as far as the byte limit.
    const Case cases[] = {
        {"pixels", 1072, 0, VEXA_ERROR_OVER_LIMIT,
         "over the limit: 1073 pixels, the limit is 1072"},
        {"bytes", 0, 2865, VEXA_ERROR_OVER_LIMIT,
         "over the limit: 2866 bytes of memory, the limit is 2865"},
        {"exactly at both", 1073, 2866, VEXA_OK, ""},
    };
    for (const Case& c : cases) {
        CountingAllocator counting;
        const vexa_allocator allocator = counting.table();
        // A new decoder per case keeps the limits of one case out of the next.
        const auto decoder = newDecoder(&allocator);
        ASSERT_EQ(vexa_decoder_set_limits(decoder.get(), c.maxPixels, c.maxBytes), VEXA_OK);
        // Making the decoder allocates too, so the baseline is taken after that. The output buffer
        // in decodeAs is a plain vector and does not show in this count.
        const int before = counting.calls;
        const Decoded decoded = decodeAs(decoder.get(), lossy, VEXA_FORMAT_RGB888);
        EXPECT_EQ(decoded.status, c.status) << c.name;
        EXPECT_EQ(decoded.message, c.message) << c.name;
        // The case within both limits does allocate, so the count is compared for the refused ones
        // alone.
        if (c.status != VEXA_OK) {
            EXPECT_EQ(counting.calls, before) << c.name;
        }
    }
}

// Every allocation of a decode goes through the caller's allocator, and each failing one is
// reported as no memory.
TEST(CInterfaceTest, AllocatorReturningNullIsNoMemory) {
    for (const auto& sample : test::samples()) {
        CountingAllocator counting;
        const vexa_allocator allocator = counting.table();
        const auto decoder = newDecoder(&allocator);
        ASSERT_NE(decoder, nullptr);
        // The calls made for the decoder itself are set apart, so that perDecode covers one
        // successful decode.
        const int made = counting.calls;
        ASSERT_EQ(decodeAs(decoder.get(), sample.file, VEXA_FORMAT_RGBA8888).status, VEXA_OK);
        const int perDecode = counting.calls - made;
        EXPECT_GT(perDecode, 0) << sample.name;
        // Fails the first allocation of a decode, then the second, and so on to the last. This
        // needs each decode to make the same number of calls: memory kept from one decode to the
        // next would let the last rounds succeed. The decoder is reused throughout, so it must
        // also survive each failure.
        for (int failing = 0; failing < perDecode; ++failing) {
            // With 9 calls made so far and failing at 2, failFrom is 11: the next two calls
            // succeed and the third returns null.
            counting.failFrom = counting.calls + failing;
            const Decoded decoded = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_RGBA8888);
            EXPECT_EQ(decoded.status, VEXA_ERROR_NO_MEMORY) << sample.name << " " << failing;
            EXPECT_NE(decoded.message.find("no memory: "), std::string::npos) << decoded.message;
        }
        counting.failFrom = 1 << 30;
    }
    // With the first call failing, not even the decoder can be made, and a null pointer is the
    // only sign of it.
    CountingAllocator none;
    none.failFrom = 0;
    const vexa_allocator allocator = none.table();
    EXPECT_EQ(vexa_decoder_new(&allocator), nullptr);
}

// Every format and both widenings against the converter's RGB888, and the native layouts against
// the family functions' buffers.
TEST(CInterfaceTest, FormatsMatchTheConverter) {
    const auto decoder = newDecoder();
    for (const auto& sample : test::samples()) {
        const RgbImage expected = test::decodeToRGB(sample.file);
        // The 18-bit coding has six bits in each channel; the 16-bit ones have six in green and
        // five in red and blue.
        const bool wide = std::string(sample.name) == "lossless18";
        const std::size_t pixels = expected.rgb.size() / 3;
        const Decoded rgb = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_RGB888);
        ASSERT_EQ(rgb.status, VEXA_OK) << sample.name;
        EXPECT_EQ(rgb.pixels, expected.rgb) << sample.name;
        EXPECT_EQ(rgb.report.rows_decoded, 29u);
        const Decoded bgr = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_BGR888);
        const Decoded rgba = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_RGBA8888);
        const Decoded bgra = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_BGRA8888);
        const Decoded replicated =
            decodeAs(decoder.get(), sample.file, VEXA_FORMAT_RGB888, VEXA_DECODE_REPLICATE_BITS);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = &expected.rgb[3 * i];
            ASSERT_EQ(bgr.pixels[3 * i], p[2]);
            ASSERT_EQ(bgr.pixels[3 * i + 2], p[0]);
            for (std::size_t c = 0; c < 3; ++c) {
                ASSERT_EQ(rgba.pixels[4 * i + c], p[c]);
                ASSERT_EQ(bgra.pixels[4 * i + c], p[2 - c]);
                // A 5-bit channel repeats its top 3 bits, a 6-bit one its top 2.
                const int bits = wide || c == 1 ? 6 : 5;
                // The shift binds tighter than the or. A 5-bit 10110 widens to 176, and 176 >> 5
                // is 5, giving 181; a 6-bit 101101 widens to 180, and 180 >> 6 is 2, giving 182.
                // This relies on the plain widening leaving the low bits zero.
                ASSERT_EQ(replicated.pixels[3 * i + c], p[c] | p[c] >> bits) << sample.name;
            }
            ASSERT_EQ(rgba.pixels[4 * i + 3], 255);
            ASSERT_EQ(bgra.pixels[4 * i + 3], 255);
        }
        int width = 0;
        int height = 0;
        const auto native = decodeImage(sample.file, getImageType(sample.file), &width, &height);
        std::vector<std::uint8_t> nativeBytes(native.get(), native.get() + pixels * (wide ? 3 : 2));
        if (wide) {
            // An 18-bit pixel fills two bytes and the low two bits of a third. The other six bits
            // are masked off here, as the C interface is expected to return them as zero.
            for (std::size_t i = 2; i < nativeBytes.size(); i += 3) nativeBytes[i] &= 3;
        }
        const auto format = wide ? VEXA_FORMAT_18RGB : VEXA_FORMAT_RGB565;
        EXPECT_EQ(decodeAs(decoder.get(), sample.file, format).pixels, nativeBytes);
        // Each coding gives out its own native layout only; asking for the other one is refused,
        // not converted.
        EXPECT_EQ(
            decodeAs(decoder.get(), sample.file, wide ? VEXA_FORMAT_RGB565 : VEXA_FORMAT_18RGB)
                .status,
            VEXA_ERROR_INVALID_ARGUMENT);
    }
}

// Strides: bottom-up rows, padding left alone, and a buffer one byte short refused.
TEST(CInterfaceTest, StridesPlaceRowsAndKeepPadding) {
    const auto decoder = newDecoder();
    for (const auto& sample : test::samples()) {
        const Decoded packed = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_BGR888);
        constexpr std::size_t kRow = 37 * 3;
        constexpr std::size_t kRows = 29;
        // Padded top-down, padded bottom-up and packed bottom-up: 116, -116 and -111 bytes. The
        // packed top-down form is the reference itself, which decodeAs gets with a stride of 0.
        for (const std::ptrdiff_t stride :
             {std::ptrdiff_t{kRow + 5}, -std::ptrdiff_t{kRow + 5}, -std::ptrdiff_t{kRow}}) {
            const std::size_t step = static_cast<std::size_t>(stride < 0 ? -stride : stride);
            // The least size that fits, since the last row in memory needs no padding: 116 * 28 +
            // 111 = 3359 bytes. The pointer passed is the start of the buffer for negative strides
            // too, not the address of the top row.
            std::vector<std::uint8_t> out(step * (kRows - 1) + kRow, 0xEE);
            ASSERT_EQ(vexa_decode(decoder.get(), sample.file.data(), sample.file.size(),
                                  VEXA_FORMAT_BGR888, 0, out.data(), out.size(), stride),
                      VEXA_OK);
            for (std::size_t y = 0; y < kRows; ++y) {
                // With a negative stride image row 0 lands in the last place, 28, and row 28 at
                // the start of the buffer.
                const std::size_t placed = stride < 0 ? kRows - 1 - y : y;
                const auto row = out.begin() + static_cast<std::ptrdiff_t>(placed * step);
                ASSERT_TRUE(std::equal(
                    row, row + kRow, packed.pixels.begin() + static_cast<std::ptrdiff_t>(y * kRow)))
                    << sample.name << " stride " << stride << " row " << y;
                // Padding exists only between rows. The filler 0xEE must still be there after the
                // decode.
                if (placed + 1 < kRows && step > kRow) {
                    ASSERT_TRUE(std::all_of(row + kRow, row + static_cast<std::ptrdiff_t>(step),
                                            [](std::uint8_t b) { return b == 0xEE; }));
                }
            }
            EXPECT_EQ(vexa_decode(decoder.get(), sample.file.data(), sample.file.size(),
                                  VEXA_FORMAT_BGR888, 0, out.data(), out.size() - 1, stride),
                      VEXA_ERROR_BUFFER_TOO_SMALL);
        }
    }
}

TEST(CInterfaceTest, InvalidArguments) {
    const auto decoder = newDecoder();
    const Bytes file = test::samples()[0].file;
    std::vector<std::uint8_t> out(37 * 29 * 4);
    // The size passed is that of out even when the buffer is null, so the null pointer itself has
    // to be noticed.
    auto decode = [&](vexa_format format, std::uint32_t flags, std::ptrdiff_t stride,
                      std::uint8_t* buffer) {
        return vexa_decode(decoder.get(), file.data(), file.size(), format, flags, buffer,
                           out.size(), stride);
    };
    EXPECT_EQ(decode(static_cast<vexa_format>(0), 0, 0, out.data()), VEXA_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(vexa_decoder_message(decoder.get()), "invalid argument: unknown pixel format");
    // An unknown flag bit is refused, not ignored.
    EXPECT_EQ(decode(VEXA_FORMAT_RGB888, 1u << 7, 0, out.data()), VEXA_ERROR_INVALID_ARGUMENT);
    // A stride of 110 is one byte less than a row of 111, so rows would overlap.
    EXPECT_EQ(decode(VEXA_FORMAT_RGB888, 0, 37 * 3 - 1, out.data()), VEXA_ERROR_INVALID_ARGUMENT);
    // The magnitude of PTRDIFF_MIN does not fit in a ptrdiff_t, so a plain negation would
    // overflow. No buffer can hold such a stride, hence the status for a small buffer.
    EXPECT_EQ(decode(VEXA_FORMAT_RGB888, 0, PTRDIFF_MIN, out.data()), VEXA_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(decode(VEXA_FORMAT_RGB888, 0, 0, nullptr), VEXA_ERROR_INVALID_ARGUMENT);
    // Without a decoder there is nowhere to keep a message, so the status is all the caller gets.
    EXPECT_EQ(vexa_decode(nullptr, file.data(), file.size(), VEXA_FORMAT_RGB888, 0, out.data(),
                          out.size(), 0),
              VEXA_ERROR_INVALID_ARGUMENT);
    // A successful decode clears the message of the last one.
    EXPECT_EQ(decode(VEXA_FORMAT_RGB888, 0, 0, out.data()), VEXA_OK);
    EXPECT_STREQ(vexa_decoder_message(decoder.get()), "");
}

// Where the streams end: escape_end for the 16-bit lossless coding, and the bytes after it all.
TEST(CInterfaceTest, ReportShowsWhereTheStreamsEnd) {
    const auto decoder = newDecoder();
    const Decoded escape =
        decodeAs(decoder.get(), oneEscapeImage(kEscapeAfterStream), VEXA_FORMAT_RGB565);
    ASSERT_EQ(escape.status, VEXA_OK);
    EXPECT_EQ(escape.report.bitstream_end, 19u);
    EXPECT_EQ(escape.report.escape_end, 21u);
    EXPECT_EQ(escape.report.trailing_bytes, 0u);
    // RGB565 values come out low byte first, so 0xF800 reads as 0x00, 0xF8.
    EXPECT_EQ(escape.pixels[0], 0x00);
    EXPECT_EQ(escape.pixels[1], 0xF8);
    for (const auto& sample : test::samples()) {
        for (const std::size_t extra : {std::size_t{0}, std::size_t{5}}) {
            Bytes file = sample.file;
            file.resize(file.size() + extra, 0xAB);
            const Decoded decoded = decodeAs(decoder.get(), file, VEXA_FORMAT_RGB888);
            ASSERT_EQ(decoded.status, VEXA_OK) << sample.name;
            EXPECT_EQ(decoded.report.trailing_bytes, extra) << sample.name;
            // The escape stream comes last in a lossless16 file, so its end is the end of the
            // data. The other two samples end with their bitstream.
            const bool escapes = std::string(sample.name) == "lossless16";
            EXPECT_EQ(escapes ? decoded.report.escape_end : decoded.report.bitstream_end,
                      sample.file.size())
                << sample.name;
            // Without a fault the offset is 0 and the block -1. An empty file also reports offset
            // 0, so only the status tells the two apart.
            EXPECT_EQ(decoded.report.fault_offset, 0u);
            EXPECT_EQ(decoded.report.fault_block_x, -1);
        }
    }
}

// Bands come top to bottom, each finished, and together are the whole decode; a callback that
// asks to stop ends the decode.
TEST(CInterfaceTest, BandsMakeUpTheImage) {
    const auto decoder = newDecoder();
    for (const auto& sample : test::samples()) {
        const Decoded whole = decodeAs(decoder.get(), sample.file, VEXA_FORMAT_RGBA8888);
        struct Collected {
            std::vector<std::uint8_t> pixels;
            std::uint32_t nextRow = 0;
            // Never equal to the band count, which starts at 1, so by default the callback does
            // not stop.
            int stopAfter = -1;
            int bands = 0;
        };
        // The lambda captures nothing, so it converts to the plain function pointer the interface
        // takes; its state travels through user.
        auto collect = [](void* user, std::uint32_t first, std::uint32_t count,
                          const std::uint8_t* rows, std::size_t stride) {
            auto* c = static_cast<Collected*>(user);
            // Each band must start where the last one ended, which rules out gaps, overlaps and
            // any other order.
            EXPECT_EQ(first, c->nextRow);
            EXPECT_EQ(stride, 37u * 4);
            c->nextRow += count;
            c->pixels.insert(c->pixels.end(), rows, rows + count * stride);
            // The band is stored and counted before the answer, so the band that stops the decode
            // is still collected.
            return ++c->bands == c->stopAfter ? 1 : 0;
        };
        Collected collected;
        ASSERT_EQ(vexa_decode_bands(decoder.get(), sample.file.data(), sample.file.size(),
                                    VEXA_FORMAT_RGBA8888, 0, collect, &collected),
                  VEXA_OK);
        EXPECT_EQ(collected.pixels, whole.pixels) << sample.name;
        EXPECT_GT(collected.bands, 1);
        Collected stopped;
        stopped.stopAfter = 1;
        EXPECT_EQ(vexa_decode_bands(decoder.get(), sample.file.data(), sample.file.size(),
                                    VEXA_FORMAT_RGBA8888, 0, collect, &stopped),
                  VEXA_ERROR_ABORTED);
        // No further band may arrive once the callback has returned nonzero.
        EXPECT_EQ(stopped.bands, 1);
        EXPECT_NE(std::string(vexa_decoder_message(decoder.get())).find("aborted"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace vexa
