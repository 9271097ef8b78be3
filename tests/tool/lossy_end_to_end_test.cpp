// SPDX-License-Identifier: BSD-2-Clause
// A lossy image converted by VexaToBmp as users run it, and the BMP opened by an independent
// reader; lossy images the decoder refuses leave no BMP behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_tool.h"
#include "tests/support/test_files.h"

namespace vexa {
namespace {

using test::bits;
using test::Bytes;
using test::header16;
using test::runTool;
using test::ScratchDir;
using test::vexaFile;
using test::writeBytes;

const std::string kTool = VEXA_TO_BMP_PATH;
const std::string kChecker = std::string(VEXA_SOURCE_DIR) + "/tests/tool/lossy_end_to_end_check.py";
// Debian's interpreter, which has Pillow; others on the path may not.
const std::string kSystemPython = "/usr/bin/python3";
constexpr int kSkipStatus = 77;

// 5 x 7 at qp 12: two block rows of two blocks, with an escape, small levels, the mean of a left
// column and DiagonalDownLeft in the first and the last block of the second row.
Bytes lossyImage(std::uint8_t qp) {
    return vexaFile(header16(5, 7, qp, 0, 1), {bits("01011 001100100 0010 1  1  001 0000 1"
                                                    "  1 1 1"
                                                    "  110  1  000 0000 1  1"
                                                    "  110  1 1 1")});
}

TEST(LossyEndToEndTest, IndependentReaderSeesTheDecodedPixels) {
    if (!std::filesystem::exists(kSystemPython)) GTEST_SKIP() << "no " << kSystemPython;
    ScratchDir dir;
    writeBytes(dir / "image.vxi", lossyImage(12));
    const auto run = runTool(dir.path(), kTool, {"image.vxi"});
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(std::filesystem::exists(dir / "image.bmp"));

    const auto check = runTool(dir.path(), kSystemPython, {kChecker, "image.bmp"});
    if (check.exitStatus == kSkipStatus) GTEST_SKIP() << check.out;
    EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
}

TEST(LossyEndToEndTest, RefusedImagesWriteNoBMP) {
    Bytes truncated = lossyImage(12);
    truncated.pop_back();
    const Bytes files[] = {lossyImage(52), truncated};
    for (const Bytes& file : files) {
        ScratchDir dir;
        writeBytes(dir / "image.vxi", file);
        const auto run = runTool(dir.path(), kTool, {"image.vxi"});
        EXPECT_EQ(run.out, "ERROR : -1\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "image.bmp"));
    }
}

}  // namespace
}  // namespace vexa
