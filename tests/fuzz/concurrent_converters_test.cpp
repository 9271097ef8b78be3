// SPDX-License-Identifier: BSD-2-Clause
// Converter processes side by side in one directory. Each writes a temporary file beside its
// output and renames it into place, so the temporary names of simultaneous runs must never
// collide and no run may see another's half-written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "tests/fuzz/expected_bmp.h"
#include "tests/fuzz/hand_made_images.h"
#include "tests/support/run_tool.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr int kProcesses = 16;

// Starts one converter per input in the background and waits for all of them; each one's output
// and exit status land in <input>.out and <input>.status.
void convertAllAtOnce(const fs::path& dir, const std::vector<std::string>& inputs) {
    std::string command = "cd " + test::shellQuote(dir.string()) + " || exit 1; ";
    for (const std::string& input : inputs) {
        const std::string name = test::shellQuote(input);
        command += "( " + test::shellQuote(VEXA_TO_BMP_PATH) + " " + name + " >" + name +
                   ".out 2>&1; echo $? >" + name + ".status ) & ";
    }
    command += "wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Images of a few hundred kilobytes of BMP each, so that the runs overlap in time; each in its
// own size and colour, both families.
Bytes image(int i) {
    const bool family18 = i % 2 == 1;
    const std::uint32_t value = family18 ? 0x01041u * static_cast<std::uint32_t>(i + 1)
                                         : 0x0841u * static_cast<std::uint32_t>(i + 1);
    return test::handMadeLossless(4, 20000 + i, family18, value);
}

TEST(ConcurrentConvertersTest, SixteenConvertersIntoOneDirectoryAllWriteTheirFile) {
    const test::ScratchDir dir;
    std::vector<std::string> inputs;
    std::set<std::string> expectedNames;
    for (int i = 0; i < kProcesses; ++i) {
        const std::string stem = "image" + std::to_string(i);
        inputs.push_back(stem + ".vxi");
        test::writeBytes(dir / inputs.back(), image(i));
        for (const char* suffix : {".vxi", ".bmp", ".vxi.out", ".vxi.status"}) {
            expectedNames.insert(stem + suffix);
        }
    }
    convertAllAtOnce(dir.path(), inputs);

    for (int i = 0; i < kProcesses; ++i) {
        SCOPED_TRACE(inputs[i]);
        EXPECT_EQ(test::readText(dir / (inputs[i] + ".status")), "0\n");
        EXPECT_EQ(test::readText(dir / (inputs[i] + ".out")), "");
        const Bytes bmp = test::readBytes(dir / ("image" + std::to_string(i) + ".bmp"));
        EXPECT_TRUE(bmp == test::expectedBMP(image(i)));  // no dump of 80 KB on failure
    }
    EXPECT_EQ(namesIn(dir.path()), expectedNames);  // no temporary file left behind
}

// The same output name from every process: whichever rename comes last, the file is whole.
TEST(ConcurrentConvertersTest, SixteenConvertersOfOneFileLeaveOneWholeOutput) {
    const test::ScratchDir dir;
    const Bytes input = image(0);
    test::writeBytes(dir / "same.vxi", input);
    convertAllAtOnce(dir.path(), std::vector<std::string>(kProcesses, "same.vxi"));
    EXPECT_EQ(test::readText(dir / "same.vxi.status"), "0\n");
    EXPECT_TRUE(test::readBytes(dir / "same.bmp") == test::expectedBMP(input));
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"same.vxi", "same.bmp", "same.vxi.out", "same.vxi.status"}));
}

}  // namespace
}  // namespace vexa
