// SPDX-License-Identifier: BSD-2-Clause
// The lossy decode through a window of block rows (into the image, in bands, and with its parsing
// on a second thread) against the decode into whole planes: the same fault, rows, counts, reader
// position and pixels (and the same pixels left alone) for the shipped and encoder-made images, the
// decoder's fuzz corpus, every truncation and damaged bytes. The tsan preset runs these under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decoder/core/header_check.h"
#include "decoder/lossy16/lossy_context.h"
#include "decoder/lossy16/lossy_threads.h"
#include "encoder/encoder.h"
#include "tests/encoder/encoder_test_support.h"

namespace vexa {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kUntouched = 0xA5A5;

struct Decode {
    core::LossyResult result;
    std::vector<std::uint16_t> pixels;
};

enum class Walk { kWholePlanes, kWindow, kBands, kTwoThreads };

// The file's image decoded by one walk; nothing for a file that is not a lossy image.
std::optional<Decode> decode(const Bytes& file, Walk walk) {
    core::CheckedHeader checked;
    if (core::checkFile(file, checked) || checked.coding != core::Coding::kLossy16) {
        return std::nullopt;
    }
    Decode decoded;
    decoded.pixels.assign(checked.width * checked.height, kUntouched);
    const std::int32_t qp = checked.header.tableSelectOrQp;
    const std::size_t width = checked.width;
    switch (walk) {
        case Walk::kWholePlanes:
            decoded.result = core::decodeLossyInWholePlanes(file, width, checked.height, qp,
                                                            decoded.pixels, core::Allocator{});
            break;
        case Walk::kWindow:
            decoded.result = core::decodeLossy(file, width, checked.height, qp, decoded.pixels,
                                               core::Allocator{});
            break;
        case Walk::kBands: {
            auto take = [&](std::size_t y0, std::size_t, std::span<const std::uint8_t> band) {
                std::memcpy(&decoded.pixels[y0 * width], band.data(), band.size());
            };
            decoded.result = core::decodeLossyBands(file, width, checked.height, qp,
                                                    core::Allocator{}, core::BandSink(take));
            break;
        }
        case Walk::kTwoThreads: {
            auto result = core::decodeLossyOnTwoThreads(file, width, checked.height, qp,
                                                        decoded.pixels, core::Allocator{});
            if (!result) return std::nullopt;
            decoded.result = *result;
            break;
        }
    }
    return decoded;
}

// Every walk through a window agrees with the whole planes in every result; true when it is a
// lossy image that decoded.
bool sameAsWholePlanes(const Bytes& file, const std::string& name) {
    const auto one = decode(file, Walk::kWholePlanes);
    bool decoded = one && !one->result.fault;
    for (const auto& [walk, form] :
         {std::pair{Walk::kWindow, ", window"}, std::pair{Walk::kBands, ", bands"},
          std::pair{Walk::kTwoThreads, ", two threads"}}) {
        const auto two = decode(file, walk);
        const std::string what = name + form;
        EXPECT_EQ(one.has_value(), two.has_value()) << what;
        if (!one || !two) return false;
        const core::LossyResult& a = one->result;
        const core::LossyResult& b = two->result;
        EXPECT_EQ(a.fault.reason, b.fault.reason) << what;
        EXPECT_EQ(a.fault.site, b.fault.site) << what;
        EXPECT_EQ(a.fault.offset, b.fault.offset) << what;
        EXPECT_EQ(a.fault.blockX, b.fault.blockX) << what;
        EXPECT_EQ(a.fault.blockY, b.fault.blockY) << what;
        EXPECT_EQ(a.rowsDone, b.rowsDone) << what;
        EXPECT_EQ(a.bitstreamEnd, b.bitstreamEnd) << what;
        EXPECT_EQ(a.record.bytesLoaded, b.record.bytesLoaded) << what;
        EXPECT_EQ(a.record.bitsLeft, b.record.bitsLeft) << what;
        EXPECT_EQ(a.bytesUsed, b.bytesUsed) << what;
        EXPECT_TRUE(one->pixels == two->pixels) << what;
    }
    return decoded;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shipped lossy samples and encoder-made images: both sides not multiples of 4, planes one
// block wide (whose above-right samples start the block's own line), one and many block rows,
// qp 0, 51, and 1, whose escapes of 11 bits carry levels past 1024 (the widest the parsed rows
// hold), and a width of 2048, whose window holds its planes apart.
std::vector<std::pair<std::string, Bytes>> lossyImages() {
    std::vector<std::pair<std::string, Bytes>> images;
    const std::filesystem::path samples = std::filesystem::path(VEXA_SOURCE_DIR) / "samples";
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        if (entry.path().filename().string().find("lossy") != std::string::npos) {
            images.emplace_back(entry.path().filename().string(), readFile(entry.path()));
        }
    }
    struct Made {
        int width;
        int height;
        int qp;
    };
    for (const Made made : {Made{203, 157, 30}, Made{64, 48, 0}, Made{37, 29, 51}, Made{4, 40, 12},
                            Made{5, 33, 24}, Made{61, 3, 20}, Made{40, 36, 1}, Made{2048, 9, 18}}) {
        const RgbImage image = test::structuredImage(made.width, made.height, 7);
        images.emplace_back(std::to_string(made.width) + "x" + std::to_string(made.height) +
                                " qp " + std::to_string(made.qp),
                            encodeImage(image, {EncodeMode::kLossy, made.qp}));
    }
    // Flat grey but for each block row's last block: rows of 511 blocks without pairs, far more
    // bits than one refill holds, before a block with pairs.
    RgbImage flat{2048, 12, std::vector<std::uint8_t>(3u * 2048 * 12, 128)};
    const RgbImage detail = test::structuredImage(4, 12, 3);
    for (std::size_t y = 0; y < 12; ++y) {
        std::copy_n(&detail.rgb[3 * 4 * y], 3 * 4, &flat.rgb[3 * (2048 * y + 2044)]);
    }
    images.emplace_back("2048x12 flat but its last column",
                        encodeImage(flat, {EncodeMode::kLossy, 24}));
    return images;
}

TEST(LossyTwoThreads, WholeImagesDecodeAsOnOneThread) {
    for (const auto& [name, file] : lossyImages()) {
        EXPECT_TRUE(sameAsWholePlanes(file, name)) << name << " decodes";
    }
}

TEST(LossyTwoThreads, FuzzCorpusDecodesAsOnOneThread) {
    const std::filesystem::path corpus =
        std::filesystem::path(VEXA_SOURCE_DIR) / "fuzz" / "corpus" / "decode";
    int lossy = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const Bytes file = readFile(entry.path());
        if (decode(file, Walk::kWholePlanes)) ++lossy;
        sameAsWholePlanes(file, entry.path().filename().string());
    }
    EXPECT_GT(lossy, 0) << "the corpus holds lossy images";
}

// Each cut stops in another block or row, past the end of the file.
TEST(LossyTwoThreads, EveryTruncationFailsAsOnOneThread) {
    for (const auto& [name, file] : lossyImages()) {
        const std::size_t step = std::max<std::size_t>(1, file.size() / 400);
        for (std::size_t size = 16; size < file.size(); size += step) {
            sameAsWholePlanes(Bytes(file.begin(), file.begin() + static_cast<long>(size)),
                              name + " cut at " + std::to_string(size));
        }
    }
}

// Changed bytes give lists that do not fit their block (damage) and streams that end early.
TEST(LossyTwoThreads, DamagedBytesFailAsOnOneThread) {
    std::mt19937 random(13);
    for (const auto& [name, file] : lossyImages()) {
        for (int trial = 0; trial < 60; ++trial) {
            Bytes damaged = file;
            const std::size_t at = 16 + random() % (file.size() - 16);
            damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1 + random() % 255));
            sameAsWholePlanes(damaged, name + " changed at " + std::to_string(at));
        }
    }
}

// A slow sink lets the parsing thread get ahead, so that it prepares rows: each before the sink
// takes it, and none that the sink never takes (the rows from the cut on).
TEST(LossyTwoThreads, PreparedRowsAreTheSinksAndComeFirst) {
    const RgbImage image = test::structuredImage(203, 157, 7);
    const Bytes whole = encodeImage(image, {EncodeMode::kLossy, 30});
    const Bytes file(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 3 / 5));
    auto context = makeLossyContext(203, 157, 30);
    ASSERT_TRUE(context);
    context->stream = std::span(file).subspan(16);
    const std::size_t windowPlane = kLossyWindowRows * context->paddedWidth;
    std::vector<std::uint8_t> window(kPlaneCount * windowPlane, 0);
    context->planeR = std::span(window).subspan(0, windowPlane);
    context->planeG = std::span(window).subspan(windowPlane, windowPlane);
    context->planeB = std::span(window).subspan(2 * windowPlane, windowPlane);
    std::vector<std::uint16_t> queue(queuedWords(context->paddedWidth));

    std::mutex mutex;
    std::vector<std::size_t> prepared;
    std::vector<std::size_t> taken;
    std::vector<std::size_t> takenBeforePreparing;  // the rows taken when each row is prepared
    auto prepare = [&](std::size_t row) {
        const std::lock_guard lock(mutex);
        prepared.push_back(row);
        takenBeforePreparing.push_back(taken.size());
    };
    auto sink = [&](std::size_t row) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        const std::lock_guard lock(mutex);
        taken.push_back(row);
    };
    const auto end = decodeLossyPlanesInWindowOnTwoThreads(*context, queue, BlockRowSink(sink),
                                                           BlockRowSink(prepare));
    ASSERT_TRUE(end);
    ASSERT_TRUE(end->fault);
    EXPECT_EQ(taken.size(), end->exactBlockRows);
    EXPECT_FALSE(prepared.empty()) << "the parsing thread got ahead";
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        EXPECT_LT(prepared[i], end->exactBlockRows) << "prepared row " << prepared[i];
        EXPECT_LE(takenBeforePreparing[i], prepared[i]) << "row " << prepared[i] << " taken first";
    }
}

}  // namespace
}  // namespace vexa
