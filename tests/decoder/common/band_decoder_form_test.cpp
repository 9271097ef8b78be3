// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/common/band_decoder_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoder/image_header.h"
#include "decoder/lossless16/lossless16.h"
#include "decoder/lossless18/lossless18.h"
#include "tests/support/test_files.h"

namespace vexa {
namespace {

using test::Bytes;
using test::header16;
using test::header18;
using test::vexaFile;

template <class Pixel>
struct FormResult {
    core::LosslessResult result;
    std::vector<Pixel> pixels;
};

template <class Pixel>
void expectSame(const FormResult<Pixel>& form, const FormResult<Pixel>& baseline) {
    const core::Fault& fault = form.result.fault;
    const core::Fault& expected = baseline.result.fault;
    EXPECT_EQ(form.pixels, baseline.pixels);
    EXPECT_EQ(fault.reason, expected.reason);
    EXPECT_EQ(fault.site, expected.site);
    EXPECT_EQ(fault.offset, expected.offset);
    EXPECT_EQ(fault.expected, expected.expected);
    EXPECT_EQ(fault.blockX, expected.blockX);
    EXPECT_EQ(fault.blockY, expected.blockY);
    EXPECT_EQ(form.result.rowsDone, baseline.result.rowsDone);
    EXPECT_EQ(form.result.bitstreamEnd, baseline.result.bitstreamEnd);
    EXPECT_EQ(form.result.escapeEnd, baseline.result.escapeEnd);
}

FormResult<std::uint16_t> decode16(const Bytes& file, BandDecoderForm form) {
    const ImageHeader header = readImageHeader(file);
    const core::Lossless16Params params{header.width, header.height, header.tableSelectOrQp,
                                        header.escapeOffset};
    FormResult<std::uint16_t> decoded;
    decoded.pixels.resize(static_cast<std::size_t>(header.width * header.height));
    decoded.result =
        core::decodeLossless16(file, params, decoded.pixels, core::OutputStart::kZeroFilled, form);
    return decoded;
}

FormResult<std::uint32_t> decode18(const Bytes& file, BandDecoderForm form) {
    const ImageHeader header = readImageHeader(file);
    FormResult<std::uint32_t> decoded;
    decoded.pixels.resize(static_cast<std::size_t>(header.width * header.height));
    decoded.result =
        core::decodeLossless18Words(file, header.width, header.height, decoded.pixels, form);
    return decoded;
}

// Random streams of each family: uniform bits reach every mode and escape, and bytes biased to
// ones give the short codes of real pictures. Lossless16 escapes read either the stream's own
// bytes or the last few bytes of the file, where they soon run out.
std::vector<Bytes> randomFiles() {
    std::mt19937 random(2121);
    std::vector<Bytes> files;
    for (const int width : {1, 3, 4, 5, 8, 16, 17, 67}) {
        for (const int height : {1, 4, 5, 9, 13}) {
            for (const bool biased : {false, true}) {
                Bytes stream(static_cast<std::size_t>(width * height * 3 + 8));
                for (auto& byte : stream) {
                    const auto bits = static_cast<std::uint8_t>(random());
                    byte = biased ? static_cast<std::uint8_t>(bits | random() | random()) : bits;
                }
                const auto end16 = static_cast<std::uint32_t>(kHeaderSize16 + stream.size());
                files.push_back(vexaFile(header16(width, height, 0, 16), {stream}));
                files.push_back(vexaFile(header16(width, height, 2, end16 - 6), {stream}));
                files.push_back(vexaFile(header18(width, height), {stream}));
            }
        }
    }
    return files;
}

// Every cut of a file, so that a band runs out of bits at each of its codes.
std::vector<Bytes> cutsOf(const Bytes& file, std::size_t headerSize) {
    std::vector<Bytes> cuts;
    for (std::size_t size = headerSize; size < file.size(); ++size) {
        cuts.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    }
    return cuts;
}

// CI machines might lack BMI2, so each form the processor runs is held to the baseline form: the
// pixels, the fault and where the reading stopped.
TEST(BandDecoderFormTest, EveryFormDecodesAsTheBaseline) {
    if (!processorRunsBandDecoderForm(BandDecoderForm::kBmi2)) {
        GTEST_SKIP() << "this build or processor has the baseline form alone";
    }
    std::vector<Bytes> files = randomFiles();
    const Bytes wide16 = files[files.size() - 3];
    const Bytes wide18 = files.back();
    for (const Bytes& cut : cutsOf(wide16, kHeaderSize16)) files.push_back(cut);
    for (const Bytes& cut : cutsOf(wide18, kHeaderSize18)) files.push_back(cut);
    int faults = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const Bytes& file = files[index];
        SCOPED_TRACE(index);
        if (readImageHeader(file).type == kType18Bit) {
            const auto baseline = decode18(file, BandDecoderForm::kBaseline);
            expectSame(decode18(file, BandDecoderForm::kBmi2), baseline);
            faults += static_cast<bool>(baseline.result.fault);
        } else {
            const auto baseline = decode16(file, BandDecoderForm::kBaseline);
            expectSame(decode16(file, BandDecoderForm::kBmi2), baseline);
            faults += static_cast<bool>(baseline.result.fault);
        }
    }
    // The cases must reach the faults as well as whole decodes.
    EXPECT_GT(faults, 0);
    EXPECT_LT(faults, static_cast<int>(files.size()));
}

}  // namespace
}  // namespace vexa
