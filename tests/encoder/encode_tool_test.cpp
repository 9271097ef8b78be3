// SPDX-License-Identifier: BSD-2-Clause
// VexaEncode end to end: the command line, its messages and exit statuses, and what it writes.
#include <gtest/gtest.h>

#include <cstdio>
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

// Names alone, without their directory, in a sorted set: directory_iterator gives entries in no
// specified order, and the tests compare whole listings.
std::set<std::string> filesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// GoogleTest builds a new fixture for each TEST_F, so every test starts from the same four inputs:
// one good image and three that the tool has to refuse. A file added in SetUp must also be added
// to the listings that the tests spell out.
class EncodeTool : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(kPhoto, dir / "in.png");
        // Plain text under a .png name, so a reader that went by the extension would not give the
        // message expected for this file.
        writeBytes(dir / "text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
        std::vector<std::uint8_t> cut = readBytes(kPhoto);
        // The first half keeps the PNG signature, which makes this a damaged PNG and not, like
        // text.png, a file of unknown format.
        cut.resize(cut.size() / 2);
        writeBytes(dir / "cut.png", cut);
        // A 24-bit BMP one pixel wider than a header can record.
        std::vector<std::uint8_t> wide(54 + 3 * 32768, 0);
        // Fields are little-endian: the pixels start at byte 54, the width at byte 18 is 0, 0x80,
        // 0, 0 = 32768, the height is 1 and the depth 24 bits. The remaining header bytes stay 0
        // from the vector. A row of 3 * 32768 bytes is a multiple of 4, so it needs no padding.
        const std::uint8_t header[] = {'B', 'M', 0, 0, 0,    0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                                       0,   0,   0, 0, 0x80, 0, 0, 1, 0, 0, 0,  1, 0, 24, 0};
        std::copy(std::begin(header), std::end(header), wide.begin());
        writeBytes(dir / "wide.bmp", wide);
    }

    ScratchDir dir;
};

// The braced options in the run table reach only the leading members (mode, qp, table), so a
// target is set by name here and the rest keep their defaults.
EncodeOptions withPsnr(EncodeMode mode, double psnr) {
    EncodeOptions options(mode);
    options.targetPsnr = psnr;
    return options;
}

EncodeOptions withBytes(EncodeMode mode, std::size_t bytes) {
    EncodeOptions options(mode);
    options.targetBytes = bytes;
    return options;
}

// A file size limit fails the write with its reason; the process is not ended by SIGXFSZ, and
// neither a partial output nor a temporary file is left.
TEST_F(EncodeTool, FileSizeLimitIsAWriteError) {
    // The shell command in front lowers the limit for the tool alone. One unit is 512 or 1024
    // bytes depending on the shell, and both are below the 2123 bytes that this image takes with
    // default options, so the write has to fail.
    const ToolRun run = runTool(dir.path(), kEncoder, {"in.png", "out.vxi"}, "ulimit -f 1;");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "VexaEncode: cannot write 'out.vxi': File too large\n");
    EXPECT_EQ(filesIn(dir.path()),
              (std::set<std::string>{"cut.png", "in.png", "text.png", "wide.bmp"}));
}

// Options the library has for the tool's, the file the same whatever the threads.
TEST_F(EncodeTool, WritesWhatTheLibraryEncodes) {
    // The library gets the same picture the tool reads, so a difference in bytes below points at
    // how the tool turned its arguments into options.
    const auto image = readImageFile(kPhoto.string(), nullptr);
    ASSERT_TRUE(image);
    struct Run {
        std::vector<std::string> options;
        EncodeOptions expected;
    };
    // Each expected value gives mode, qp and table in that order, so choosing table b means
    // spelling out the qp of 24 before it. Runs with -j, -q or --progress expect the same options
    // as the plain lossy run, since none of these may change the file. The qp of 0 comes with
    // --force because the tool refuses it otherwise.
    const Run runs[] = {
        {{}, {}},
        {{"--mode", "lossless18"}, {EncodeMode::kLossless18}},
        {{"--mode=lossless16", "--table", "b"}, {EncodeMode::kLossless16, 24, TableChoice::kB}},
        {{"--mode", "lossy", "--qp=0", "--force"}, {EncodeMode::kLossy, 0}},
        {{"--qp", "51", "--mode", "lossy"}, {EncodeMode::kLossy, 51}},
        {{"--mode", "lossy"}, {EncodeMode::kLossy, 24}},
        {{"--mode", "auto"}, {EncodeMode::kAutomatic}},
        {{"--mode", "auto", "--qp", "40"}, {EncodeMode::kAutomatic, 40}},
        {{"--mode", "lossy", "--psnr", "33.5"}, withPsnr(EncodeMode::kLossy, 33.5)},
        {{"--mode", "auto", "--psnr=40"}, withPsnr(EncodeMode::kAutomatic, 40)},
        {{"--mode", "lossy", "--size", "900"}, withBytes(EncodeMode::kLossy, 900)},
        {{"--mode=auto", "--size", "100000"}, withBytes(EncodeMode::kAutomatic, 100000)},
        {{"--mode", "lossy", "-j", "3"}, {EncodeMode::kLossy, 24}},
        {{"--mode", "lossy", "-q", "--progress"}, {EncodeMode::kLossy, 24}},
        // The photograph has 64 x 48 = 3072 pixels: a limit of exactly that lets it through.
        {{"--size-limit", "3072"}, {}},
        {{"--size-limit=1M"}, {}},
    };
    // The output is not removed between runs, so from the second run on the tool also has to
    // replace an existing file.
    for (const Run& run : runs) {
        std::vector<std::string> args = run.options;
        args.insert(args.end(), {"in.png", "out.vxi"});
        const ToolRun result = runTool(dir.path(), kEncoder, args);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        // args[0] is there even for the run without options, where it is the input's name.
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

// In the cases below, status 2 stands for a command line that is wrong in itself and status 1 for
// a failure that depends on the files or on what the picture allows, such as a target out of
// reach.
struct Refusal {
    std::vector<std::string> args;
    int exitStatus;
    const char* messagePart;
};

// Each refusal prints one message on standard error, nothing on standard output, exits non-zero,
// and leaves the directory as it was, an existing output included.
TEST_F(EncodeTool, RefusesAndWritesNothing) {
    // Several cases sit right at a limit. 3071 is one below the photograph's 3072 pixels, and 3k
    // must mean 3000, since 3 * 1024 = 3072 would let the picture through. The limit of twenty
    // nines does not fit in 64 bits. The output ./in.png shows that INPUT and OUTPUT are not
    // compared merely as text.
    const Refusal refusals[] = {
        {{}, 2, "INPUT and an OUTPUT"},
        {{"in.png"}, 2, "INPUT and an OUTPUT"},
        {{"in.png", "a.vxi", "b.vxi"}, 2, "INPUT and an OUTPUT"},
        {{"--fast", "in.png", "out.vxi"}, 2, "unknown option '--fast'"},
        {{"--mode", "lossless17", "in.png", "out.vxi"}, 2, "unknown mode"},
        {{"--table", "c", "in.png", "out.vxi"}, 2, "unknown table"},
        {{"--qp", "52", "in.png", "out.vxi"}, 2, "0 to 51"},
        {{"--qp", "-1", "in.png", "out.vxi"}, 2, "0 to 51"},
        {{"--mode", "lossy", "--qp", "0", "in.png", "out.vxi"}, 2, "only levels -2..2 exist"},
        {{"--mode", "auto", "--qp=0", "in.png", "out.vxi"}, 2, "or --force"},
        {{"--psnr", "40", "in.png", "out.vxi"}, 2, "use them with --mode lossy"},
        {{"--mode", "lossless18", "--size", "400", "in.png", "out.vxi"}, 2, "--mode lossy"},
        {{"--mode", "lossy", "--psnr", "30", "--size", "400", "in.png", "out.vxi"},
         2,
         "cannot both"},
        {{"--mode", "lossy", "--psnr", "x", "in.png", "out.vxi"}, 2, "decibels above 0"},
        {{"--mode", "lossy", "--size", "0", "in.png", "out.vxi"}, 2, "bytes above 0"},
        {{"-j", "0", "in.png", "out.vxi"}, 2, "1 to 256 threads"},
        {{"--mode", "lossy", "--psnr", "60", "in.png", "out.vxi"}, 1, "short of 60.00 dB"},
        {{"--mode", "lossy", "--size", "20", "in.png", "out.vxi"}, 1, "smallest lossy file"},
        {{"--mode", "auto", "--size", "20", "in.png", "out.vxi"}, 1, "lossless16 takes"},
        {{"--mode", "auto", "--psnr", "45", "in.png", "out.vxi"}, 1, "lossless16 reaches"},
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
    // The old output has to exist before the listing is taken, so that the listing includes it in
    // every comparison.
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
        // An unchanged listing would not reveal an output that was overwritten or truncated, so
        // its content is compared as well.
        EXPECT_EQ(readText(dir / "out.vxi"), "old") << shown;
    }
}

struct Advice {
    std::vector<std::string> options;
    std::vector<const char*> shown;  // parts of standard error, in order; none: it stays empty
};

// Lossy at a qp where lossless16 wins on size and quality warns with the reason; the file is
// written all the same, and -q keeps standard error empty.
TEST_F(EncodeTool, WarnsWhereLosslessWins) {
    // The cases at qp 22 and 23 stand on either side of the threshold in the message. A qp of 10
    // stays silent with -q or in auto mode, as do a PSNR target and --force. The 2123 bytes named
    // in the warning are the size that -v reports for lossless16 in the next test.
    const Advice cases[] = {
        {{"--mode", "lossy", "--qp", "10"},
         {"warning: below qp 23 lossy is larger than lossless16 at the same quality",
          "warning: lossless16 is smaller and better on this picture (2123 bytes at 42.03 dB"}},
        {{"--mode", "lossy", "--qp", "10", "-q"}, {}},
        {{"--mode", "lossy", "--qp", "22"}, {"below qp 23"}},
        {{"--mode", "lossy", "--qp", "23"}, {}},
        {{"--mode", "lossy", "--psnr", "30"}, {}},
        {{"--mode", "auto", "--qp", "10"}, {}},
        {{"--mode", "lossy", "--qp", "0", "--force"}, {}},
    };
    for (const Advice& advice : cases) {
        std::vector<std::string> args = advice.options;
        args.insert(args.end(), {"in.png", "out.vxi"});
        const ToolRun run = runTool(dir.path(), kEncoder, args);
        // args[3] is the qp or PSNR value and labels the case, so every entry in the table needs
        // at least four options.
        EXPECT_EQ(run.exitStatus, 0) << args[3];
        std::size_t at = 0;
        for (const char* part : advice.shown) {
            // The search resumes where the previous part was found, which enforces the order of
            // the parts. The assertion on the next line ends the test before npos could serve as a
            // starting position.
            at = run.err.find(part, at);
            ASSERT_NE(at, std::string::npos) << args[3] << ": " << part << " in " << run.err;
        }
        if (advice.shown.empty()) {
            EXPECT_EQ(run.err, "") << args[3];
        }
        EXPECT_TRUE(std::filesystem::exists(dir / "out.vxi"));
    }
}

// -v reports what was written; forced progress ends at 100%.
TEST_F(EncodeTool, ReportsCodingSizeAndQuality) {
    const ToolRun lossy =
        runTool(dir.path(), kEncoder, {"-v", "--mode", "lossy", "--qp", "30", "in.png", "out.vxi"});
    ASSERT_EQ(lossy.exitStatus, 0);
    const std::size_t bytes = readBytes(dir / "out.vxi").size();
    const auto image = readImageFile(kPhoto.string(), nullptr);
    ASSERT_TRUE(image);
    // Size and PSNR are worked out from the file on disk, decoded again, so the tool's report is
    // checked against what it really wrote and not against its own figures.
    const RgbImage decoded = decodeToRGB(readBytes(dir / "out.vxi"));
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "VexaEncode: lossy qp 30, %zu bytes, %.3f bits per pixel, PSNR %.2f dB\n", bytes,
                  8.0 * static_cast<double>(bytes) / (64 * 48), psnrBetween(*image, decoded));
    EXPECT_EQ(lossy.err, expected);

    const ToolRun lossless = runTool(dir.path(), kEncoder, {"-v", "in.png", "out.vxi"});
    // rfind with position 0 can only match at the start, so it returns 0 for this prefix and npos
    // otherwise. The rate is 8 * 2123 / 3072 = 5.529, and the PSNR after the prefix is left open.
    EXPECT_EQ(
        lossless.err.rfind("VexaEncode: lossless16, 2123 bytes, 5.529 bits per pixel, PSNR ", 0),
        0u)
        << lossless.err;

    const ToolRun progress =
        runTool(dir.path(), kEncoder,
                {"--progress", "--mode", "lossy", "--psnr", "35", "in.png", "out.vxi"});
    EXPECT_EQ(progress.exitStatus, 0);
    // The carriage return puts each percentage over the one before it, and only the last one is
    // followed by a newline.
    EXPECT_NE(progress.err.find("\rVexaEncode: 100%\n"), std::string::npos) << progress.err;
    // With both options given, -q wins over --progress.
    const ToolRun quiet = runTool(dir.path(), kEncoder, {"--progress", "-q", "in.png", "out.vxi"});
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace vexa::test
