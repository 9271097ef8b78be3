// SPDX-License-Identifier: BSD-2-Clause
// Many decodes at once through the C interface: eight threads, each with its own decoder, run
// the same mix of files, formats, strides and the band form for many rounds, in different orders,
// and every byte, status and message must equal what one thread alone produced. The mix holds all
// three codings (the shipped samples and encoder-made images, one large enough that decodes
// overlap) and failing files, whose messages must not pick up another decode's state. The tsan
// preset runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "encoder/encoder.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/support/decode_to_rgb.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kThreads = 8;
constexpr int kRounds = 24;

struct Job {
    std::string name;
    const Bytes* file;
    vexa_format format;
    std::uint32_t flags;
    int strideSign;  // +1 top-down, -1 bottom-up, 0 through vexa_decode_bands
};

// Everything a decode hands back, so that two runs compare as one value.
struct Outcome {
    vexa_status status = VEXA_OK;
    std::string message;
    vexa_report report{};
    Bytes pixels;

    bool operator==(const Outcome& other) const {
        return status == other.status && message == other.message &&
               report.status == other.report.status &&
               report.rows_decoded == other.report.rows_decoded &&
               report.fault_offset == other.report.fault_offset && pixels == other.pixels;
    }
};

int collectBand(void* user, std::uint32_t, std::uint32_t rowCount, const std::uint8_t* rows,
                std::size_t stride) {
    auto* pixels = static_cast<Bytes*>(user);
    pixels->insert(pixels->end(), rows, rows + rowCount * stride);
    return 0;
}

Outcome run(vexa_decoder* decoder, const Job& job) {
    Outcome outcome;
    const Bytes& file = *job.file;
    vexa_info info{};
    const bool probed = vexa_probe(file.data(), file.size(), &info) == VEXA_OK;
    if (job.strideSign == 0) {
        outcome.status = vexa_decode_bands(decoder, file.data(), file.size(), job.format, job.flags,
                                           collectBand, &outcome.pixels);
    } else {
        // Rows padded by 5 bytes, which the decoder must leave as they are.
        const std::size_t row = probed ? info.width * vexa_format_bytes_per_pixel(job.format) : 0;
        const std::size_t stride = row + 5;
        outcome.pixels.assign(probed ? stride * info.height : 16, 0xA5);
        outcome.status = vexa_decode(decoder, file.data(), file.size(), job.format, job.flags,
                                     outcome.pixels.data(), outcome.pixels.size(),
                                     job.strideSign * static_cast<std::ptrdiff_t>(stride));
    }
    outcome.message = vexa_decoder_message(decoder);
    vexa_decoder_report(decoder, &outcome.report);
    return outcome;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Corpus {
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<Job> jobs;
};

const Corpus& corpus() {
    static const Corpus built = [] {
        Corpus c;
        const std::filesystem::path samples = std::filesystem::path(VEXA_SOURCE_DIR) / "samples";
        for (const auto& entry : std::filesystem::directory_iterator(samples)) {
            if (entry.path().extension() == ".vxi") {
                c.files.emplace_back(entry.path().filename().string(), readFile(entry.path()));
            }
        }
        const RgbImage large = test::structuredImage(203, 157, 12);
        const RgbImage small = test::structuredImage(13, 7, 5);
        const Bytes large18 = encodeImage(large, {EncodeMode::kLossless18});
        const Bytes tableB = encodeImage(small, {EncodeMode::kLossless16, 24, TableChoice::kB});
        c.files.emplace_back("large-lossless16", encodeImage(large, {EncodeMode::kLossless16}));
        c.files.emplace_back("large-lossless18", large18);
        c.files.emplace_back("large-lossy", encodeImage(large, {EncodeMode::kLossy, 30}));
        c.files.emplace_back("small-lossy-qp0", encodeImage(small, {EncodeMode::kLossy, 0}));
        c.files.emplace_back("small-table-b", tableB);
        // Failures of the header checks and of the data, which must keep their own messages.
        Bytes wrongVersion = tableB;
        wrongVersion[11] ^= 1;  // the version byte
        c.files.emplace_back("wrong-version", wrongVersion);
        c.files.emplace_back("truncated-lossless18",
                             Bytes(large18.begin(), large18.begin() + large18.size() / 2));
        c.files.emplace_back("not-vexa", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        c.files.emplace_back("empty", Bytes{});

        for (const auto& [name, file] : c.files) {
            vexa_info info{};
            const bool wide = vexa_probe(file.data(), file.size(), &info) == VEXA_OK &&
                              info.coding == VEXA_CODING_LOSSLESS18;
            const vexa_format native = wide ? VEXA_FORMAT_18RGB : VEXA_FORMAT_RGB565;
            c.jobs.push_back({name + " RGB888", &file, VEXA_FORMAT_RGB888, 0, 1});
            c.jobs.push_back({name + " BGRA bottom-up replicated", &file, VEXA_FORMAT_BGRA8888,
                              VEXA_DECODE_REPLICATE_BITS, -1});
            c.jobs.push_back({name + " native bands", &file, native, 0, 0});
        }
        return c;
    }();
    return built;
}

TEST(CInterfaceThreads, ReferenceDecodesMatchTheConverter) {
    // The single-threaded results below are the yardstick, so they must be right to begin with.
    vexa_decoder* decoder = vexa_decoder_new(nullptr);
    int decoded = 0;
    for (const auto& [name, file] : corpus().files) {
        const RgbImage expected = test::decodeToRGB(file);
        vexa_info info{};
        const bool probed = vexa_probe(file.data(), file.size(), &info) == VEXA_OK;
        Bytes rgb(probed ? vexa_decoded_size(&info, VEXA_FORMAT_RGB888) : 1);
        const vexa_status status = vexa_decode(decoder, file.data(), file.size(),
                                               VEXA_FORMAT_RGB888, 0, rgb.data(), rgb.size(), 0);
        if (expected.width == 0) {
            EXPECT_NE(status, VEXA_OK) << name;
            continue;
        }
        ASSERT_EQ(status, VEXA_OK) << name << ": " << vexa_decoder_message(decoder);
        EXPECT_EQ(rgb, expected.rgb) << name;
        ++decoded;
    }
    vexa_decoder_free(decoder);
    EXPECT_GE(decoded, 12);
}

TEST(CInterfaceThreads, EightThreadsGiveTheSingleThreadedBytes) {
    const std::vector<Job>& jobs = corpus().jobs;
    std::vector<Outcome> expected;
    {
        vexa_decoder* decoder = vexa_decoder_new(nullptr);
        for (const Job& job : jobs) expected.push_back(run(decoder, job));
        vexa_decoder_free(decoder);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(expected[i].status == VEXA_OK, expected[i].message.empty()) << jobs[i].name;
    }

    // Each thread walks the jobs from its own starting point, all threads starting each round
    // together, so that different codings, formats and failures are in flight at once.
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::barrier roundStart(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            vexa_decoder* decoder = vexa_decoder_new(nullptr);
            for (int round = 0; round < kRounds; ++round) {
                roundStart.arrive_and_wait();
                for (std::size_t k = 0; k < jobs.size(); ++k) {
                    const std::size_t i = (k + t * jobs.size() / kThreads + round) % jobs.size();
                    if (!(run(decoder, jobs[i]) == expected[i])) {
                        mismatches[t].push_back(jobs[i].name + " in round " +
                                                std::to_string(round));
                    }
                }
            }
            vexa_decoder_free(decoder);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(mismatches[t].empty()) << "thread " << t << ": " << mismatches[t].size()
                                           << " mismatches, first " << mismatches[t].front();
    }
}

}  // namespace
}  // namespace vexa
