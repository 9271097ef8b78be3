// SPDX-License-Identifier: BSD-2-Clause
// vexa encode: the encoder's modes and options under vexa's conventions, byte for byte what
// VexaEncode writes, alone and with many workers.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/cli_support.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// Runs vexa and the separate encoder program as child processes on pictures copied into scratch
// folders, and judges them by exit status, standard error and the files left behind. The encoder's
// own output is the reference for vexa's, made afresh for each set of options. The remaining tests
// cover what surrounds the encoding: a bad input beside a good one, reading the result back,
// refusals and warnings.
const std::string kVexaEncode = VEXA_ENCODE_PATH;
const fs::path kImages = fs::path(VEXA_SOURCE_DIR) / "tests/data/images";

TEST(EncodeTest, SameFilesAsVexaEncode) {
    // One request in both spellings: vexa's -q is the encoder's --qp. The table case names
    // lossless16 to vexa alone, so it relies on that being the encoder's default mode.
    struct Case {
        std::vector<std::string> vexaOptions;
        std::vector<std::string> encoderOptions;
    };
    const Case cases[] = {
        {{}, {}},
        {{"--mode", "lossless18"}, {"--mode", "lossless18"}},
        {{"--mode", "lossy", "-q", "12"}, {"--mode", "lossy", "--qp", "12"}},
        {{"--mode", "lossless16", "--table", "b"}, {"--table", "b"}},
        {{"--mode", "auto", "-q", "30"}, {"--mode", "auto", "--qp", "30"}},
        {{"--mode", "lossy", "--psnr", "33"}, {"--mode", "lossy", "--psnr", "33"}},
        {{"--mode", "auto", "--size", "2000"}, {"--mode", "auto", "--size", "2000"}},
        {{"--mode", "lossy", "-q", "0", "--force"}, {"--mode", "lossy", "--qp", "0", "--force"}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        std::vector<std::string> vexaArgs = {"encode", "-j", "4", "--output-dir", "out"};
        for (const auto& entry : fs::directory_iterator(kImages)) {
            if (entry.path().extension() != ".png") continue;
            const std::string name = entry.path().filename();
            fs::copy(entry.path(), dir / name);
            vexaArgs.push_back(name);
            std::vector<std::string> encoderArgs = c.encoderOptions;
            // The reference keeps the picture's full name: coffee-64x48.png gives
            // coffee-64x48.png.expected, which the comparison below rebuilds from the stem of the
            // file in out.
            encoderArgs.insert(encoderArgs.end(), {name, name + ".expected"});
            ASSERT_EQ(runTool(dir.path(), kVexaEncode, encoderArgs).exitStatus, 0);
        }
        vexaArgs.insert(vexaArgs.end(), c.vexaOptions.begin(), c.vexaOptions.end());
        const ToolRun run = runTool(dir.path(), kVexa, vexaArgs);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        for (const auto& entry : fs::directory_iterator(dir / "out")) {
            const std::string png = entry.path().stem().string() + ".png";
            EXPECT_EQ(readBytes(entry.path()), readBytes(dir / (png + ".expected")))
                << png << " " << ::testing::PrintToString(c.vexaOptions);
        }
        // The loop above compares only files that exist, so this count is what catches a missing
        // output. It is the number of PNG pictures in kImages and must change with that folder.
        EXPECT_EQ(filesIn(dir / "out").size(), 2u);
    }
}

TEST(EncodeTest, RoundTripAndFailures) {
    ScratchDir dir;
    fs::copy(kImages / "coffee-64x48.png", dir / "coffee.png");
    writeText(dir / "notes.txt", "not a picture");
    // The bad input sets the exit status to 1 but must not cost the good one its output, which the
    // info and decode runs below read.
    ToolRun run = runTool(dir.path(), kVexa, {"encode", "coffee.png", "notes.txt"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("vexa: notes.txt: neither a PNG nor a BMP file\n"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "notes.vxi"));
    run = runTool(dir.path(), kVexa, {"info", "coffee.vxi"});
    EXPECT_EQ(run.out.rfind("coffee.vxi: OK lossless16 64 x 48", 0), 0u) << run.out;
    run = runTool(dir.path(), kVexa, {"decode", "coffee.vxi", "-o", "-"});
    EXPECT_EQ(run.exitStatus, 0);
    // A PNG starts with the byte 0x89, so its letters are at offsets 1 to 3.
    EXPECT_EQ(run.out.substr(1, 3), "PNG");
}

// The guard rails are VexaEncode's: refusals write nothing, advice goes to standard error unless
// --quiet.
TEST(EncodeTest, GuardRails) {
    ScratchDir dir;
    fs::copy(kImages / "coffee-64x48.png", dir / "coffee.png");
    struct Case {
        std::vector<std::string> options;
        int exitStatus;
        std::string message;  // "" for none
    };
    const Case cases[] = {
        {{"--mode", "lossy", "-q", "0"}, 2, "qp 0 gives escapes no magnitude bits"},
        {{"--mode", "auto", "-q", "0"}, 2, "use qp 1 or above, or --force"},
        {{"--psnr", "30"}, 2, "use them with --mode lossy or --mode auto"},
        {{"--mode", "lossy", "--psnr", "30", "--size", "900"}, 2, "cannot both be set"},
        {{"--mode", "lossy", "--psnr", "0"}, 2, "--psnr"},
        {{"--mode", "lossy", "-q", "10"}, 0, "warning: below qp 23 lossy is larger"},
        {{"--mode", "lossy", "-q", "10", "--quiet"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"encode", "coffee.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(dir.path(), kVexa, args);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        // Searching for an empty string succeeds in any text, so silence needs its own comparison.
        if (c.message.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
        EXPECT_EQ(fs::exists(dir / "coffee.vxi"), c.exitStatus == 0)
            << ::testing::PrintToString(c.options);
        // The cases share one folder, so an output left by an accepted case would make a later
        // refusal seem to have written something. Removing a file that isn't there is no error.
        fs::remove(dir / "coffee.vxi");
    }
}

}  // namespace
}  // namespace vexa::test
