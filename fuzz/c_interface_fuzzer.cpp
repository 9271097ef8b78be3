// SPDX-License-Identifier: BSD-2-Clause
// The C interface from raw bytes. The input is the file; the calls made on it (pixel format,
// flags, stride and its sign, buffer size, limits, a failing allocator, one thread or two, the
// band form and where its callback stops) come from a hash of the input, so each input replays
// the same calls while every mutation draws new ones. Checked for every call: the status is a
// known one, a failure comes with a message and success with none, nothing is written outside
// the rows (the padding between rows stays as it was; AddressSanitizer watches the buffers' ends),
// the bands arrive in order and cover the image, vexa_decode and vexa_decode_bands agree on the
// status, the report and the pixels, header failures are those of vexa_probe, limits hold (the
// byte limit against what each form takes from the allocator), and the allocator gets back all it
// gave. For any file the converter decodes, the tight RGB888 output is the converter's pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/support/decode_to_rgb.h"
#include "vexa/vexa.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kUntouched = 0xA5;

// A small deterministic generator seeded from the input.
struct Draw {
    std::uint64_t state;
    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15u;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }
};

std::uint64_t hashOf(std::span<const std::uint8_t> data) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (const std::uint8_t byte : data) h = (h ^ byte) * 0x100000001B3u;
    return h;
}

// Counts what it hands out, and the bytes out at once, and fails from a chosen allocation on.
struct CountingAllocator {
    std::uint64_t live = 0;
    std::uint64_t calls = 0;
    std::uint64_t failFrom = UINT64_MAX;
    std::map<void*, std::size_t> sizes;
    std::uint64_t liveBytes = 0;
    std::uint64_t peakBytes = 0;

    static void* alloc(void* user, std::size_t size) {
        auto* self = static_cast<CountingAllocator*>(user);
        if (self->calls++ >= self->failFrom) return nullptr;
        void* pointer = std::malloc(size == 0 ? 1 : size);
        if (pointer == nullptr) return nullptr;
        ++self->live;
        self->sizes[pointer] = size;
        self->liveBytes += size;
        self->peakBytes = std::max(self->peakBytes, self->liveBytes);
        return pointer;
    }
    static void release(void* user, void* pointer) {
        if (pointer == nullptr) return;
        auto* self = static_cast<CountingAllocator*>(user);
        --self->live;
        self->liveBytes -= self->sizes.at(pointer);
        self->sizes.erase(pointer);
        std::free(pointer);
    }

    // The most bytes out at once during call(), above those out before it.
    template <class Call>
    std::uint64_t peakDuring(Call&& call) {
        const std::uint64_t before = liveBytes;
        peakBytes = before;
        call();
        return peakBytes - before;
    }
};

struct Call {
    vexa_format format;
    std::uint32_t flags;
    std::uint64_t maxPixels;
    std::uint64_t maxBytes;
};

struct Result {
    vexa_status status;
    vexa_report report;
    Bytes pixels;  // the rows, tightly packed, top row first
};

bool knownStatus(vexa_status status) {
    return status >= VEXA_OK && status <= VEXA_ERROR_ABORTED;
}

void checkMessage(const vexa_decoder* decoder, vexa_status status) {
    VEXA_FUZZ_CHECK(knownStatus(status));
    const char* message = vexa_decoder_message(decoder);
    VEXA_FUZZ_CHECK(message != nullptr);
    VEXA_FUZZ_CHECK((status == VEXA_OK) == (message[0] == '\0'));
    VEXA_FUZZ_CHECK(vexa_status_string(status)[0] != '\0');
    vexa_report report{};
    VEXA_FUZZ_CHECK(vexa_decoder_report(decoder, &report) == VEXA_OK);
    VEXA_FUZZ_CHECK(report.status == status);
}

// vexa_decode into a buffer of rows `stride` apart (bottom-up when negative), sized exactly, with
// every byte outside the rows checked afterwards.
Result decodeInto(vexa_decoder* decoder, std::span<const std::uint8_t> file, const Call& call,
                  std::size_t rowBytes, std::uint32_t height, std::ptrdiff_t stride,
                  std::size_t outSize, bool fits) {
    Bytes out(outSize, kUntouched);
    Result result{};
    // A zero-length buffer still needs a non-null pointer, or the call is an invalid argument.
    std::uint8_t empty = 0;
    result.status = vexa_decode(decoder, file.data(), file.size(), call.format, call.flags,
                                out.empty() ? &empty : out.data(), out.size(), stride);
    checkMessage(decoder, result.status);
    vexa_decoder_report(decoder, &result.report);
    // A failed decode leaves the rows unspecified, except those a partial decode of truncated or
    // damaged data keeps.
    if (height == 0) return result;
    if (result.status == VEXA_OK) VEXA_FUZZ_CHECK(fits);
    if (result.status != VEXA_OK) {
        const bool dataFault =
            result.status == VEXA_ERROR_TRUNCATED || result.status == VEXA_ERROR_DAMAGED;
        if (!dataFault || !fits || (call.flags & VEXA_DECODE_ALLOW_PARTIAL) == 0) return result;
    }
    const std::size_t step = stride == 0 ? rowBytes : static_cast<std::size_t>(std::abs(stride));
    std::vector<bool> inRow(out.size(), false);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t start = (stride < 0 ? height - 1 - y : y) * step;
        VEXA_FUZZ_CHECK(start + rowBytes <= out.size());
        result.pixels.insert(result.pixels.end(), out.begin() + start,
                             out.begin() + start + rowBytes);
        std::fill(inRow.begin() + start, inRow.begin() + start + rowBytes, true);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        VEXA_FUZZ_CHECK(inRow[i] || out[i] == kUntouched);
    }
    return result;
}

// The two reports of one call, but for the status: a stopped band form keeps the decode's.
void checkSameReport(const vexa_report& band, const vexa_report& whole) {
    VEXA_FUZZ_CHECK(band.rows_decoded == whole.rows_decoded);
    VEXA_FUZZ_CHECK(band.bitstream_end == whole.bitstream_end);
    VEXA_FUZZ_CHECK(band.escape_end == whole.escape_end);
    VEXA_FUZZ_CHECK(band.trailing_bytes == whole.trailing_bytes);
    VEXA_FUZZ_CHECK(band.fault_offset == whole.fault_offset);
    VEXA_FUZZ_CHECK(band.fault_block_x == whole.fault_block_x);
    VEXA_FUZZ_CHECK(band.fault_block_y == whole.fault_block_y);
}

struct Bands {
    Bytes pixels;
    std::uint32_t nextRow = 0;
    std::size_t rowBytes = 0;
    std::uint32_t stopAfter = UINT32_MAX;  // bands to take before asking to stop
    std::uint32_t seen = 0;
};

int takeBand(void* user, std::uint32_t firstRow, std::uint32_t rowCount, const std::uint8_t* rows,
             std::size_t stride) {
    auto* bands = static_cast<Bands*>(user);
    VEXA_FUZZ_CHECK(firstRow == bands->nextRow);
    VEXA_FUZZ_CHECK(rowCount > 0 && rows != nullptr && stride >= bands->rowBytes);
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        const std::uint8_t* row = rows + r * stride;
        bands->pixels.insert(bands->pixels.end(), row, row + bands->rowBytes);
    }
    bands->nextRow += rowCount;
    return ++bands->seen >= bands->stopAfter ? 1 : 0;
}

vexa_format drawFormat(Draw& draw, const vexa_info* info) {
    if (draw.chance(3)) return static_cast<vexa_format>(draw.chance(50) ? 0 : 7);
    if (info != nullptr && draw.chance(40)) return info->native_format;
    return static_cast<vexa_format>(1 + draw.below(6));
}

std::uint64_t drawLimit(Draw& draw, std::uint64_t actual) {
    switch (draw.below(5)) {
        case 0:
            return actual == 0 ? 0 : actual - 1;
        case 1:
            return actual;
        case 2:
            return 1 + draw.below(1u << 20);
        default:
            return 0;
    }
}

void exercise(std::span<const std::uint8_t> file, Draw& draw) {
    vexa_info info{};
    const vexa_status probed = vexa_probe(file.data(), file.size(), &info);
    VEXA_FUZZ_CHECK(knownStatus(probed));
    const bool valid = probed == VEXA_OK;
    const std::uint64_t pixels = valid ? std::uint64_t{info.width} * info.height : 0;

    CountingAllocator counting;
    const bool custom = draw.chance(30);
    if (custom && draw.chance(50)) counting.failFrom = draw.below(4);
    const vexa_allocator allocator{CountingAllocator::alloc, CountingAllocator::release, &counting};
    vexa_decoder* decoder = vexa_decoder_new(custom ? &allocator : nullptr);
    if (decoder == nullptr) {
        VEXA_FUZZ_CHECK(custom);
        return;
    }
    // A large lossy image then parses on a second thread; every check below holds the same.
    if (draw.chance(40)) VEXA_FUZZ_CHECK(vexa_decoder_set_threads(decoder, 2) == VEXA_OK);

    // Three calls on one decoder, so that nothing of one call leaks into the next. Images too
    // large for the fuzzer's time get only the comparison with the converter below.
    const int rounds = pixels <= (1u << 20) ? 3 : 0;
    for (int round = 0; round < rounds; ++round) {
        Call call{drawFormat(draw, valid ? &info : nullptr), 0, 0, 0};
        if (draw.chance(50)) call.flags |= VEXA_DECODE_REPLICATE_BITS;
        if (draw.chance(30)) call.flags |= VEXA_DECODE_ALLOW_PARTIAL;
        if (draw.chance(20)) {
            call.maxPixels = drawLimit(draw, pixels);
            call.maxBytes = drawLimit(draw, pixels * 3);
        }
        VEXA_FUZZ_CHECK(vexa_decoder_set_limits(decoder, call.maxPixels, call.maxBytes) == VEXA_OK);
        const std::size_t bpp = vexa_format_bytes_per_pixel(call.format);
        const bool usable = valid && vexa_decoded_size(&info, call.format) != 0;

        // The whole image, with a random stride, sign and buffer size.
        std::ptrdiff_t stride = 0;
        std::size_t rowBytes = 0;
        std::size_t outSize = draw.below(64);
        bool fits = false;  // a stride of at least a row, and a buffer that holds them all
        if (usable) {
            rowBytes = info.width * bpp;
            std::size_t step = rowBytes + (draw.chance(50) ? 0 : draw.below(9));
            if (draw.chance(5)) step = rowBytes - 1;
            stride = static_cast<std::ptrdiff_t>(step);
            if (draw.chance(40)) stride = -stride;
            if (step == rowBytes && draw.chance(30)) stride = 0;
            const std::size_t needed = step * (info.height - 1) + rowBytes;
            outSize = needed;
            if (draw.chance(10)) outSize -= 1 + draw.below(outSize);
            if (draw.chance(20)) outSize += draw.below(17);
            fits = step >= rowBytes && outSize >= needed;
        }
        const std::uint32_t height = usable ? info.height : 0;
        Result whole{};
        const std::uint64_t wholePeak = counting.peakDuring([&] {
            whole = decodeInto(decoder, file, call, rowBytes, height, stride, outSize, fits);
        });
        if (!valid && bpp != 0) VEXA_FUZZ_CHECK(whole.status == probed);
        if (whole.status == VEXA_OK) {
            VEXA_FUZZ_CHECK(usable && fits && whole.report.rows_decoded == info.height);
            VEXA_FUZZ_CHECK(call.maxPixels == 0 || pixels <= call.maxPixels);
        }

        // The band form of the same call: the same status, and the same rows when it succeeds.
        Bands bands;
        bands.rowBytes = rowBytes;
        const bool stopEarly = draw.chance(15);
        if (stopEarly) bands.stopAfter = 1 + static_cast<std::uint32_t>(draw.below(3));
        vexa_status banded = VEXA_OK;
        const std::uint64_t bandPeak = counting.peakDuring([&] {
            banded = vexa_decode_bands(decoder, file.data(), file.size(), call.format, call.flags,
                                       takeBand, &bands);
        });
        checkMessage(decoder, banded);
        vexa_report bandReport{};
        vexa_decoder_report(decoder, &bandReport);
        if (banded == VEXA_OK && usable) {
            VEXA_FUZZ_CHECK(bands.nextRow == info.height);
            VEXA_FUZZ_CHECK(bands.pixels.size() == rowBytes * info.height);
        }

        // The byte limit counts what each form really takes: no form takes more, and one refused
        // takes more once the limit is lifted.
        if (call.maxBytes != 0)
            VEXA_FUZZ_CHECK(wholePeak <= call.maxBytes && bandPeak <= call.maxBytes);
        const bool overPixels = call.maxPixels != 0 && pixels > call.maxPixels;
        const auto refusedForBytes = [&](vexa_status status) {
            return status == VEXA_ERROR_OVER_LIMIT && call.maxBytes != 0 && !overPixels;
        };
        const bool failing = counting.failFrom != UINT64_MAX;
        if (custom && !failing && (refusedForBytes(whole.status) || refusedForBytes(banded))) {
            VEXA_FUZZ_CHECK(vexa_decoder_set_limits(decoder, call.maxPixels, 0) == VEXA_OK);
            if (refusedForBytes(whole.status)) {
                Result again{};
                const std::uint64_t peak = counting.peakDuring([&] {
                    again =
                        decodeInto(decoder, file, call, rowBytes, height, stride, outSize, fits);
                });
                if (again.status == VEXA_OK) VEXA_FUZZ_CHECK(peak > call.maxBytes);
            }
            if (refusedForBytes(banded)) {
                Bands all;
                all.rowBytes = rowBytes;
                vexa_status status = VEXA_OK;
                const std::uint64_t peak = counting.peakDuring([&] {
                    status = vexa_decode_bands(decoder, file.data(), file.size(), call.format,
                                               call.flags, takeBand, &all);
                });
                if (status == VEXA_OK) VEXA_FUZZ_CHECK(peak > call.maxBytes);
            }
            VEXA_FUZZ_CHECK(vexa_decoder_set_limits(decoder, call.maxPixels, call.maxBytes) ==
                            VEXA_OK);
        }

        if (!usable || fits) {
            // Each form has its own scratch: the whole form a native image (none when it writes
            // the caller's buffer) besides the coding's planes or window, the band form a window
            // of rows and one band. So the byte limit may refuse either alone, as checked above,
            // and a failing allocator fails each at its own allocations. Otherwise they agree on
            // the status and the report, and the bands are the whole form's rows: a callback that
            // stops ends the band form early, but its decode runs to the end.
            const auto scarce = [&](vexa_status status) {
                return refusedForBytes(status) || (status == VEXA_ERROR_NO_MEMORY && failing);
            };
            if (!scarce(banded) && !scarce(whole.status)) {
                if (!stopEarly) VEXA_FUZZ_CHECK(banded == whole.status);
                if (banded == whole.status || banded == VEXA_ERROR_ABORTED) {
                    checkSameReport(bandReport, whole.report);
                }
            }
            if (!whole.pixels.empty() && (banded == whole.status || banded == VEXA_ERROR_ABORTED)) {
                VEXA_FUZZ_CHECK(bands.pixels.size() <= whole.pixels.size());
                VEXA_FUZZ_CHECK(
                    std::equal(bands.pixels.begin(), bands.pixels.end(), whole.pixels.begin()));
                if (banded == whole.status) VEXA_FUZZ_CHECK(bands.pixels == whole.pixels);
            }
        }
        if (banded == VEXA_ERROR_ABORTED) VEXA_FUZZ_CHECK(stopEarly);
    }

    // A file the converter decodes gives its pixels, tight RGB888 with the shift, without limits.
    VEXA_FUZZ_CHECK(vexa_decoder_set_limits(decoder, 0, 0) == VEXA_OK);
    const vexa::RgbImage expected = vexa::test::decodeToRGB(file);
    if (expected.width != 0 && counting.failFrom == UINT64_MAX) {
        VEXA_FUZZ_CHECK(valid && std::uint32_t(expected.width) == info.width &&
                        std::uint32_t(expected.height) == info.height);
        const Result rgb =
            decodeInto(decoder, file, {VEXA_FORMAT_RGB888, 0, 0, 0}, info.width * 3u, info.height,
                       0, vexa_decoded_size(&info, VEXA_FORMAT_RGB888), true);
        VEXA_FUZZ_CHECK(rgb.status == VEXA_OK);
        VEXA_FUZZ_CHECK(rgb.pixels == expected.rgb);
    }
    vexa_decoder_free(decoder);
    VEXA_FUZZ_CHECK(counting.live == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    Draw draw{hashOf(file)};
    exercise(file, draw);
    return 0;
}
