// SPDX-License-Identifier: BSD-2-Clause
// A write that fails because the file system fills up part-way: a small tmpfs, mounted for the
// test (root only; skipped elsewhere).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/fuzz/hand_made_images.h"
#include "tests/support/run_tool.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class SmallFileSystem {
  public:
    explicit SmallFileSystem(const fs::path& where) : path_(where) {
        fs::create_directories(path_);
        if (::geteuid() != 0) return;
        const std::string command = "mount -t tmpfs -o size=64k vexa-test " +
                                    test::shellQuote(path_.string()) + " 2>/dev/null";
        mounted_ = std::system(command.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) std::system(("umount -l " + test::shellQuote(path_.string())).c_str());
    }
    bool mounted() const { return mounted_; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    bool mounted_ = false;
};

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

TEST(FullFileSystemTest, WriteThatRunsOutOfSpaceLeavesNothingAndKeepsTheEarlierOutput) {
    const test::ScratchDir scratch;
    const SmallFileSystem small(scratch / "small");
    if (!small.mounted()) GTEST_SKIP() << "needs root and tmpfs mounts";
    // A 256 x 256 image of fills: under 9 KB of input, a BMP of 192 KiB, three times the space.
    test::writeBytes(small.path() / "big.vxi", test::handMadeLossless(256, 256, false, 0x1234));
    const Bytes earlier = {'o', 'l', 'd'};
    test::writeBytes(small.path() / "big.bmp", earlier);

    const auto run = test::runTool(small.path(), VEXA_TO_BMP_PATH, {"big.vxi"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "write error : 28\nERROR : -7\n");
    EXPECT_EQ(test::readBytes(small.path() / "big.bmp"), earlier);
    EXPECT_EQ(namesIn(small.path()), (std::set<std::string>{"big.bmp", "big.vxi"}));
}

}  // namespace
}  // namespace vexa
