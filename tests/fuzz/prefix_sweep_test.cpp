// SPDX-License-Identifier: BSD-2-Clause
// Every truncation point of every sample and seed file, through the decoder and the conversion
// functions (the sanitizer build runs this too). A prefix either fails cleanly or decodes exactly
// as the whole file does. Which prefixes may decode follows from the format:
//  - lossless: the seed and sample files end in a byte that holds a used bit (a bitstream bit or
//    part of the last escape value), so every shorter prefix cuts a used bit and must fail;
//  - lossy: the decoder reports how many bytes hold used bits; every prefix shorter than that
//    fails, and every longer one decodes the same pixels, since the bytes after the last block
//    are never used.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder/image_header.h"
#include "tests/support/run_tool.h"
#include "tool/bmp_chain.h"
#include "tool/bmp_output.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::filesystem::path> sweptFiles() {
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"samples", "fuzz/corpus/decode"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(VEXA_SOURCE_DIR) / dir)) {
            if (entry.path().extension() == ".vxi") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Converted {
    bool decoded = false;
    Bytes pixels;  // as decoded
    Bytes rows;    // the BMP rows
};

Converted convert(const Bytes& file) {
    Converted result;
    const ConvertedFile converted = convertToBMPRows(file);
    const auto pixels = converted.decoded.bytes();
    if (!converted.decoded.pixels) return result;
    result.decoded = true;
    result.pixels.assign(pixels.begin(), pixels.end());
    const auto& rows = converted.rows;
    const int width = converted.decoded.width;
    const std::size_t height = static_cast<std::size_t>(converted.decoded.height);
    if (rows) result.rows.assign(rows.get(), rows.get() + paddedRowLength(width) * height);
    return result;
}

// The first prefix length that decodes: the whole file for lossless images, the reported byte
// count for lossy ones.
std::size_t shortestDecodablePrefix(const Bytes& file) {
    const ImageHeader header = readImageHeader(file);
    if (header.type != kType16Bit || header.lossyFlag == 0) return file.size();
    std::vector<std::uint16_t> out(static_cast<std::size_t>(header.width) *
                                   static_cast<std::size_t>(header.height));
    const int used = decodeBitstream16(file, out);
    return used > 0 ? static_cast<std::size_t>(used) : file.size() + 1;
}

TEST(PrefixSweepTest, EveryPrefixOfEverySampleAndSeedFailsOrDecodesLikeTheWhole) {
    const auto files = sweptFiles();
    ASSERT_GE(files.size(), 9u);  // the sample and the worked examples at least
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const Bytes whole = test::readBytes(path);
        const Converted full = convert(whole);
        ASSERT_TRUE(full.decoded);
        ASSERT_FALSE(full.rows.empty());
        const std::size_t shortest = shortestDecodablePrefix(whole);
        ASSERT_LE(shortest, whole.size());

        for (std::size_t length = 0; length < whole.size(); ++length) {
            // Its own allocation of exactly this length, so that any read past it is caught.
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const Converted part = convert(prefix);
            if (length < shortest) {
                EXPECT_FALSE(part.decoded) << "prefix of " << length << " bytes";
            } else {
                ASSERT_TRUE(part.decoded) << "prefix of " << length << " bytes";
                EXPECT_EQ(part.pixels, full.pixels) << "prefix of " << length << " bytes";
                EXPECT_EQ(part.rows, full.rows) << "prefix of " << length << " bytes";
            }
        }
    }
}

}  // namespace
}  // namespace vexa
