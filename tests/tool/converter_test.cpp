// The converter as users run it: messages, exit statuses, the output-path rule and the file
// system left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/run_tool.h"
#include "tests/support/test_files.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::bits;
using test::Bytes;
using test::header16;
using test::readBytes;
using test::runTool;
using test::ScratchDir;
using test::vexaFile;
using test::writeBytes;

const std::string kTool = VEXA_TO_BMP_PATH;

// 1 x 1, one escaped pixel: RGB565 0xF81F widens to (248, 0, 248).
Bytes onePixelImage() {
    return vexaFile(header16(1, 1, 0, 17), {bits("00 0111"), Bytes{0x1F, 0xF8}});
}

// 64 x 64, all fill blocks: a 12 KiB BMP of zeros.
Bytes largerImage() {
    return vexaFile(header16(64, 64, 0, 16), {Bytes(64, 0xFF)});
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool canDropPrivileges() {
    return ::geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") == 0;
}

// Runs as an unprivileged user, for which permissions are enforced.
const std::string kAsNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups";

TEST(ConverterTest, UsageErrors) {
    ScratchDir dir;
    const std::string usage =
        "ERROR : need 2 parameters\n        It should be VexaToBmp filepath\n";
    for (const auto& args : {std::vector<std::string>{}, {"a.vxi", "b.vxi"}}) {
        const auto run = runTool(dir.path(), kTool, args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, usage);
        EXPECT_EQ(run.err, "");
    }
    const auto run = runTool(dir.path(), kTool, {"ab"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "ERROR : filepath needs at least 3 characters\n");
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(ConverterTest, LoadFailures) {
    ScratchDir dir;
    fs::create_directory(dir / "folder.vxi");
    for (const std::string path : {"missing.vxi", "folder.vxi"}) {
        const auto run = runTool(dir.path(), kTool, {path});
        EXPECT_EQ(run.exitStatus, 1) << path;
        EXPECT_EQ(run.out, "Fail to read the file") << path;
    }
}

TEST(ConverterTest, DecodingFailuresWriteNothing) {
    struct Case {
        const char* name;
        Bytes file;
        std::string printed;
    };
    Bytes oldEncoder(20, 0);
    oldEncoder[8] = 3;
    Bytes wrongMagic = onePixelImage();
    wrongMagic[3] = 'X';
    Bytes wrongVersion = onePixelImage();
    wrongVersion[11] = 0x0A;
    Bytes type0 = onePixelImage();
    type0[8] = 0;
    Bytes type255 = onePixelImage();
    type255[8] = 255;
    Bytes truncated = onePixelImage();
    truncated.pop_back();
    const Case cases[] = {
        {"old", oldEncoder, "Error: This image is converted by old Encoder version.\nERROR : -1\n"},
        {"magic", wrongMagic, "ERROR : -1\n"},
        {"version", wrongVersion, "ERROR : -1\n"},
        {"type0", type0, "ERROR : -1\n"},
        {"type255", type255, "ERROR : -1\n"},
        {"truncated", truncated, "ERROR : -1\n"},
        {"short", Bytes(8, 1), "ERROR : -1\n"},
        {"empty", Bytes{}, "ERROR : -1\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        writeBytes(dir / "in.vxi", c.file);
        const auto run = runTool(dir.path(), kTool, {"in.vxi"});
        EXPECT_EQ(run.exitStatus, 1) << c.name;
        EXPECT_EQ(run.out, c.printed) << c.name;
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"in.vxi"}) << c.name;
    }
}

TEST(ConverterTest, ConvertsSilentlyIntoTheExactBMP) {
    ScratchDir dir;
    writeBytes(dir / "pixel.vxi", onePixelImage());
    const auto run = runTool(dir.path(), kTool, {"pixel.vxi"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const Bytes
        expected =
            {
                0x42, 0x4D, 0x3A, 0, 0, 0, 0, 0, 0,    0,    0x36, 0,   0,    0,    0x28,
                0,    0,    0,    1, 0, 0, 0, 1, 0,    0,    0,    1,   0,    0x18, 0,
                0,    0,    0,    0, 4, 0, 0, 0, 0x12, 0x0B, 0,    0,   0x12, 0x0B, 0,
                0,    0,    0,    0, 0, 0, 0, 0, 0,    248,  0,    248, 0,  // blue, green, red, pad
            };
    EXPECT_EQ(readBytes(dir / "pixel.bmp"), expected);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"pixel.bmp", "pixel.vxi"}));
}

TEST(ConverterTest, OutputPathReplacesTheLastThreeCharacters) {
    struct Case {
        std::string input;
        std::string output;
    };
    const Case cases[] = {{"picture", "pictbmp"},
                          {"pic.jpeg", "pic.jbmp"},
                          {"abc", "bmp"},
                          {"sub/x.vxi", "sub/x.bmp"}};
    for (const Case& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "sub");
        writeBytes(dir / c.input, onePixelImage());
        const auto run = runTool(dir.path(), kTool, {c.input});
        EXPECT_EQ(run.exitStatus, 0) << c.input;
        EXPECT_EQ(readBytes(dir / c.output).size(), 58u) << c.input;
    }
}

// An output name near the file system's length limit (255 bytes) leaves no room for a temporary
// name built from it; the temporary file takes a short name of its own.
TEST(ConverterTest, LongestFileNamesConvert) {
    ScratchDir dir;
    const std::string name = std::string(251, 'a') + ".vxi";
    writeBytes(dir / name, onePixelImage());
    const auto run = runTool(dir.path(), kTool, {name});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(readBytes(dir / (std::string(251, 'a') + ".bmp")).size(), 58u);
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);
}

// pic.bmp converts onto itself: the input is wholly in memory before the output replaces it.
TEST(ConverterTest, InputNamedLikeItsOutputIsReplaced) {
    ScratchDir dir;
    writeBytes(dir / "pic.bmp", onePixelImage());
    EXPECT_EQ(runTool(dir.path(), kTool, {"pic.bmp"}).exitStatus, 0);
    EXPECT_EQ(readBytes(dir / "pic.bmp").size(), 58u);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"pic.bmp"});
}

// A write that fails part-way (a file size limit below the BMP's size) is reported, leaves no
// partial file and keeps an earlier file of the output name as it was.
TEST(ConverterTest, FailedWriteLeavesNothingBehind) {
    ScratchDir dir;
    writeBytes(dir / "big.vxi", largerImage());
    const Bytes earlier = {'o', 'l', 'd'};
    writeBytes(dir / "big.bmp", earlier);
    // The limit is in 512-byte blocks; ignoring SIGXFSZ turns the overrun into a failed write.
    const auto run = runTool(dir.path(), kTool, {"big.vxi"}, "trap '' XFSZ; ulimit -f 4;");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "write error : 27\nERROR : -7\n");
    EXPECT_EQ(readBytes(dir / "big.bmp"), earlier);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"big.bmp", "big.vxi"}));
}

TEST(ConverterTest, UnwritableDirectoryOrOutputFileIsReportedAndUntouched) {
    if (!canDropPrivileges()) GTEST_SKIP() << "needs root and setpriv to test permissions";
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read |
                                    fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::group_exec);
    writeBytes(dir / "in.vxi", onePixelImage());
    auto run = runTool(dir.path(), kTool, {"in.vxi"}, kAsNobody);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "fopen error : 13\nERROR : -5\n");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"in.vxi"});

    // A writable directory holding an existing output that the user may not write.
    fs::permissions(dir.path(), fs::perms::all);
    const Bytes earlier = {'k', 'e', 'e', 'p'};
    writeBytes(dir / "in.bmp", earlier);
    fs::permissions(dir / "in.bmp", fs::perms::owner_read | fs::perms::others_read);
    run = runTool(dir.path(), kTool, {"in.vxi"}, kAsNobody);
    EXPECT_EQ(run.out, "fopen error : 13\nERROR : -5\n");
    EXPECT_EQ(readBytes(dir / "in.bmp"), earlier);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.bmp", "in.vxi"}));
}

TEST(ConverterTest, UnreadableInputIsALoadFailure) {
    if (!canDropPrivileges()) GTEST_SKIP() << "needs root and setpriv to test permissions";
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    writeBytes(dir / "in.vxi", onePixelImage());
    fs::permissions(dir / "in.vxi", fs::perms::owner_read);
    const auto run = runTool(dir.path(), kTool, {"in.vxi"}, kAsNobody);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "Fail to read the file");
}

}  // namespace
}  // namespace vexa
