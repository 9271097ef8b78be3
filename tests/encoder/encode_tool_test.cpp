// SPDX-License-Identifier: BSD-2-Clause
// VexaEncode end to end: the command line, its messages and exit statuses, and what it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/image_reader.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/support/run_tool.h"

namespace vexa::test {
namespace {

const std::string kEncoder = VEXA_ENCODE_PATH;
const std::filesystem::path kPhoto =
    std::filesystem::path(VEXA_SOURCE_DIR) / "tests/data/images/coffee-64x48.png";

std::set<std::string> filesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class EncodeTool : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(kPhoto, dir / "in.png");
        writeBytes(dir / "text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
        std::vector<std::uint8_t> cut = readBytes(kPhoto);
        cut.resize(cut.size() / 2);
        writeBytes(dir / "cut.png", cut);
        // A 24-bit BMP one pixel wider than a header can record.
        std::vector<std::uint8_t> wide(54 + 3 * 32768, 0);
        const std::uint8_t header[] = {'B', 'M', 0, 0, 0,    0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                                       0,   0,   0, 0, 0x80, 0, 0, 1, 0, 0, 0,  1, 0, 24, 0};
        std::copy(std::begin(header), std::end(header), wide.begin());
        writeBytes(dir / "wide.bmp", wide);
    }

    ScratchDir dir;
};

TEST_F(EncodeTool, WritesWhatTheLibraryEncodes) {
    const auto image = readImageFile(kPhoto.string(), nullptr);
    ASSERT_TRUE(image);
    struct Run {
        std::vector<std::string> options;
        EncodeOptions expected;
    };
    const Run runs[] = {
        {{}, {}},
        {{"--mode", "lossless18"}, {EncodeMode::kLossless18}},
        {{"--mode=lossless16", "--table", "b"}, {EncodeMode::kLossless16, 24, TableChoice::kB}},
        {{"--mode", "lossy", "--qp=0"}, {EncodeMode::kLossy, 0}},
        {{"--qp", "51", "--mode", "lossy"}, {EncodeMode::kLossy, 51}},
        {{"--mode", "lossy"}, {EncodeMode::kLossy, 24}},
        // The photograph has 64 x 48 = 3072 pixels: a limit of exactly that lets it through.
        {{"--size-limit", "3072"}, {}},
        {{"--size-limit=1M"}, {}},
    };
    for (const Run& run : runs) {
        std::vector<std::string> args = run.options;
        args.insert(args.end(), {"in.png", "out.vxi"});
        const ToolRun result = runTool(dir.path(), kEncoder, args);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readBytes(dir / "out.vxi"), encodeImage(*image, run.expected)) << args[0];
        EXPECT_EQ(filesIn(dir.path()).count("out.vxi"), 1u);
    }
    // Nothing but the inputs and the output: no temporary file is left behind.
    EXPECT_EQ(filesIn(dir.path()),
              (std::set<std::string>{"cut.png", "in.png", "out.vxi", "text.png", "wide.bmp"}));
}

TEST_F(EncodeTool, HelpAndVersion) {
    const ToolRun help = runTool(dir.path(), kEncoder, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--mode lossless16|lossless18|lossy"), std::string::npos);
    const ToolRun version = runTool(dir.path(), kEncoder, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, std::string("VexaEncode ") + VEXA_VERSION + "\n");
}

struct Refusal {
    std::vector<std::string> args;
    int exitStatus;
    const char* messagePart;
};

// Each refusal prints one message on standard error, nothing on standard output, exits non-zero,
// and leaves the directory as it was, an existing output included.
TEST_F(EncodeTool, RefusesAndWritesNothing) {
    const Refusal refusals[] = {
        {{}, 2, "INPUT and an OUTPUT"},
        {{"in.png"}, 2, "INPUT and an OUTPUT"},
        {{"in.png", "a.vxi", "b.vxi"}, 2, "INPUT and an OUTPUT"},
        {{"--fast", "in.png", "out.vxi"}, 2, "unknown option '--fast'"},
        {{"--mode", "lossless17", "in.png", "out.vxi"}, 2, "unknown mode"},
        {{"--table", "c", "in.png", "out.vxi"}, 2, "unknown table"},
        {{"--qp", "52", "in.png", "out.vxi"}, 2, "0 to 51"},
        {{"--qp", "-1", "in.png", "out.vxi"}, 2, "0 to 51"},
        {{"--qp=12x", "in.png", "out.vxi"}, 2, "0 to 51"},
        {{"--qp=", "in.png", "out.vxi"}, 2, "0 to 51"},
        {{"in.png", "out.vxi", "--qp"}, 2, "needs a value"},
        {{"in.png", "in.png"}, 2, "differ from INPUT"},
        {{"in.png", "./in.png"}, 2, "differ from INPUT"},
        {{"absent.png", "out.vxi"}, 1, "absent.png"},
        {{"text.png", "out.vxi"}, 1, "neither a PNG nor a BMP"},
        {{"cut.png", "out.vxi"}, 1, "cut.png"},
        {{"wide.bmp", "out.vxi"}, 1, "32767"},
        {{"in.png", "missing/out.vxi"}, 1, "missing/out.vxi"},
        {{"--size-limit", "3071", "in.png", "out.vxi"}, 1, "size limit"},
        {{"--size-limit=3k", "in.png", "out.vxi"}, 1, "size limit"},
        {{"--size-limit", "1.5M", "in.png", "out.vxi"}, 2, "whole number of pixels"},
        {{"--size-limit", "M", "in.png", "out.vxi"}, 2, "whole number of pixels"},
        {{"--size-limit", "99999999999999999999", "in.png", "out.vxi"}, 2, "whole number"},
    };
    writeBytes(dir / "out.vxi", {'o', 'l', 'd'});
    const std::set<std::string> before = filesIn(dir.path());
    for (const Refusal& refusal : refusals) {
        std::string shown;
        for (const std::string& arg : refusal.args) shown += arg + " ";
        const ToolRun run = runTool(dir.path(), kEncoder, refusal.args);
        EXPECT_EQ(run.exitStatus, refusal.exitStatus) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_NE(run.err.find(refusal.messagePart), std::string::npos) << shown << ": " << run.err;
        EXPECT_EQ(filesIn(dir.path()), before) << shown;
        EXPECT_EQ(readText(dir / "out.vxi"), "old") << shown;
    }
}

}  // namespace
}  // namespace vexa::test
