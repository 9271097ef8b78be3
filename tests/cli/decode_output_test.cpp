// SPDX-License-Identifier: BSD-2-Clause
// vexa decode for one file: the bytes of each output format, where outputs go, standard input and
// output, how a failing output is met, and the command line's own answers (help, version, usage
// errors).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/cli/cli_support.h"
#include "tests/support/test_files.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// Every coding at widths of each remainder mod 4, so BMP rows carry 0 to 3 pad bytes.
TEST(DecodeOutputTest, BmpIsByteForByteTheConverters) {
    for (const EncodeMode mode :
         {EncodeMode::kLossless16, EncodeMode::kLossless18, EncodeMode::kLossy}) {
        for (const int width : {1, 2, 3, 4, 5, 6, 7, 13}) {
            const Bytes file = encodedImage(width, 5, mode);
            ScratchDir dir;
            writeBytes(dir / "in.vxi", file);
            const ToolRun run = runTool(dir.path(), kVexa, {"decode", "in.vxi", "-o", "out.bmp"});
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.out + run.err, "");
            EXPECT_EQ(readBytes(dir / "out.bmp"), converterBmp(file)) << "width " << width;
        }
    }
}

// The converter's BMP rows, bottom-up with padding, turned back into top-down RGB samples.
Bytes rgbFromBmp(const Bytes& bmp, std::uint32_t width, std::uint32_t height) {
    const std::size_t rowLength = (3 * width + 3) / 4 * 4;
    Bytes rgb;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bmp.data() + 54 + (height - 1 - y) * rowLength;
        for (std::uint32_t x = 0; x < width; ++x) {
            rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
    }
    return rgb;
}

TEST(DecodeOutputTest, PpmAndPamHoldTheConvertersPixels) {
    const Bytes file = sample("chelsea-29x21-lossless18.vxi");
    const Bytes rgb = rgbFromBmp(converterBmp(file), 29, 21);
    struct Case {
        std::string output;
        std::string header;
    };
    const Case cases[] = {
        {"out.ppm", "P6\n29 21\n255\n"},
        {"out.pam", "P7\nWIDTH 29\nHEIGHT 21\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        writeBytes(dir / "in.vxi", file);
        ASSERT_EQ(runTool(dir.path(), kVexa, {"decode", "in.vxi", "-o", c.output}).exitStatus, 0);
        Bytes expected(c.header.begin(), c.header.end());
        expected.insert(expected.end(), rgb.begin(), rgb.end());
        EXPECT_EQ(readBytes(dir / c.output), expected) << c.output;
    }
}

// --depth native: every stored channel value comes back from the top bits of its 16-bit sample,
// and full intensity is 65535.
TEST(DecodeOutputTest, NativeDepthKeepsTheStoredBits) {
    for (const char* name : {"coffee-32x32-lossless16.vxi", "coffee-32x32-lossless18.vxi"}) {
        const Bytes file = sample(name);
        vexa_info info{};
        ASSERT_EQ(vexa_probe(file.data(), file.size(), &info), VEXA_OK);
        Bytes native(vexa_decoded_size(&info, info.native_format));
        vexa_decoder* decoder = vexa_decoder_new(nullptr);
        ASSERT_EQ(vexa_decode(decoder, file.data(), file.size(), info.native_format, 0,
                              native.data(), native.size(), 0),
                  VEXA_OK);
        vexa_decoder_free(decoder);

        ScratchDir dir;
        writeBytes(dir / "in.vxi", file);
        ASSERT_EQ(
            runTool(dir.path(), kVexa, {"decode", "--depth", "native", "in.vxi", "-o", "o.pam"})
                .exitStatus,
            0);
        const Bytes pam = readBytes(dir / "o.pam");
        const std::string header =
            "P7\nWIDTH 32\nHEIGHT 32\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n";
        ASSERT_EQ(pam.size(), header.size() + 32 * 32 * 6) << name;
        const bool wide = info.native_format == VEXA_FORMAT_18RGB;
        const int bits[3] = {wide ? 6 : 5, 6, wide ? 6 : 5};
        for (std::size_t k = 0; k < 32 * 32; ++k) {
            unsigned stored[3];
            if (wide) {
                const std::uint8_t* p = &native[3 * k];
                stored[0] = p[0] >> 2;
                stored[1] = ((p[0] & 3) << 4) | (p[1] >> 4);
                stored[2] = ((p[1] & 15) << 2) | (p[2] & 3);
            } else {
                const unsigned v = native[2 * k] | native[2 * k + 1] << 8;
                stored[0] = v >> 11;
                stored[1] = (v >> 5) & 63;
                stored[2] = v & 31;
            }
            for (int c = 0; c < 3; ++c) {
                const std::size_t at = header.size() + 6 * k + 2 * c;
                const unsigned value = pam[at] << 8 | pam[at + 1];
                ASSERT_EQ(value >> (16 - bits[c]), stored[c]) << name << " pixel " << k;
                if (stored[c] == (1u << bits[c]) - 1) {
                    ASSERT_EQ(value, 65535u);
                }
            }
        }
    }
}

TEST(DecodeOutputTest, StandardInputAndOutput) {
    const Bytes file = sample("gradient.vxi");
    const Bytes bmp = converterBmp(file);
    ScratchDir dir;
    writeBytes(dir / "g.vxi", file);
    writeBytes(dir / "expected.bmp", bmp);
    // Input from a pipe, output into a pipe, read by cmp.
    auto run = runTool(
        dir.path(), "sh",
        {"-c", "cat g.vxi | \"$0\" decode - -o - --format bmp | cmp - expected.bmp", kVexa});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    // A named input written to standard output; PNG unless a format is named.
    run = runTool(dir.path(), "sh",
                  {"-c", "\"$0\" decode g.vxi -o - | head -c 8 | od -An -c", kVexa});
    EXPECT_NE(run.out.find("P   N   G"), std::string::npos) << run.out;
    // Standard input with no -o goes to standard output.
    run = runTool(dir.path(), "sh",
                  {"-c", "\"$0\" decode --format bmp - < g.vxi > piped.bmp", kVexa});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readBytes(dir / "piped.bmp"), bmp);
}

TEST(DecodeOutputTest, OutputNameAndFormat) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::string magic;
    };
    const Case cases[] = {
        {{"decode", "pic.vxi"}, "pic.png", "\x89PNG"},
        {{"decode", "pic.vxi", "--format", "bmp"}, "pic.bmp", "BM"},
        {{"decode", "pic.vxi", "-o", "named.PPM"}, "named.PPM", "P6"},
        {{"decode", "pic.vxi", "-o", "named.pam"}, "named.pam", "P7"},
        {{"decode", "pic.vxi", "-o", "no-extension"}, "no-extension", "\x89PNG"},
        {{"decode", "pic.vxi", "-o", "named.png", "--format", "ppm"}, "named.png", "P6"},
        {{"decode", "pic.vxi", "--output-dir", "out/deeper"}, "out/deeper/pic.png", "\x89PNG"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        writeBytes(dir / "pic.vxi", sample("gradient.vxi"));
        const ToolRun run = runTool(dir.path(), kVexa, c.args);
        EXPECT_EQ(run.exitStatus, 0) << c.output << run.err;
        const std::string written = readText(dir / c.output);
        EXPECT_EQ(written.substr(0, c.magic.size()), c.magic) << c.output;
    }
}

// A Vexa file named like its own output, or two inputs with one output: nothing is replaced.
TEST(DecodeOutputTest, NeverReplacesItsInputOrAnEarlierOutput) {
    ScratchDir dir;
    const Bytes file = sample("gradient.vxi");
    writeBytes(dir / "photo.png", file);
    auto run = runTool(dir.path(), kVexa, {"decode", "photo.png"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "vexa: photo.png: its output photo.png would replace the input\n");
    EXPECT_EQ(readBytes(dir / "photo.png"), file);

    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    writeBytes(dir / "a/x.vxi", file);
    writeBytes(dir / "b/x.vxi", file);
    run = runTool(dir.path(), kVexa, {"decode", "-q", "a/x.vxi", "b/x.vxi", "--output-dir", "out"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "vexa: b/x.vxi: its output out/x.png is also the output of a/x.vxi\n");
    EXPECT_EQ(filesIn(dir / "out"), std::vector<std::string>{"x.png"});
}

// An output that cannot be written is reported with the system's reason, and leaves nothing of
// its own behind and an earlier output as it was: a file size limit (whose signal would otherwise
// end the process without a word), met at the end or while the rows are still being decoded, a
// folder of the output's name, and an existing output that may be written in a folder that may
// not (it is still not overwritten in place, which would leave it partial after a failed write
// and so break the promise that outputs appear only complete).
TEST(DecodeOutputTest, FailingOutputIsReportedAndLeavesNothing) {
    struct Case {
        const char* what;
        std::string prefix;
        int side;
        bool earlierOutput;
        bool folderNamedLikeTheOutput;
        bool readOnlyFolder;
        const char* reason;
    };
    // BMPs of 196662 and 1920054 bytes, past the limits of 100 and 2000 blocks of 512 bytes; the
    // larger one's first megabyte of rows is written before its last rows are decoded.
    const Case cases[] = {
        {"size limit", "ulimit -f 100;", 256, false, false, false, "File too large"},
        {"size limit, earlier output", "ulimit -f 100;", 256, true, false, false, "File too large"},
        {"size limit midway, earlier output", "ulimit -f 2000;", 800, true, false, false,
         "File too large"},
        {"folder", "", 256, false, true, false, "Is a directory"},
        {"read-only folder", kAsNobody, 256, true, false, true, "Permission denied"},
    };
    const Bytes earlier = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        ScratchDir dir;
        writeBytes(dir / "big.vxi", encodedImage(c.side, c.side, EncodeMode::kLossless16));
        if (c.earlierOutput) {
            writeBytes(dir / "big.bmp", earlier);
            fs::permissions(dir / "big.bmp", fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::group_write |
                                                 fs::perms::others_read | fs::perms::others_write);
        }
        if (c.folderNamedLikeTheOutput) fs::create_directory(dir / "big.bmp");
        if (c.readOnlyFolder) {
            fs::permissions(dir.path(), fs::perms::all & ~fs::perms::owner_write &
                                            ~fs::perms::group_write & ~fs::perms::others_write);
        }
        const auto before = filesIn(dir.path());
        const ToolRun run =
            runTool(dir.path(), kVexa, {"decode", "-q", "-o", "big.bmp", "big.vxi"}, c.prefix);
        EXPECT_EQ(run.exitStatus, 1) << c.what;
        EXPECT_EQ(run.err, std::string("vexa: big.vxi: cannot write big.bmp: ") + c.reason + "\n")
            << c.what;
        EXPECT_EQ(filesIn(dir.path()), before) << c.what;
        if (c.earlierOutput) {
            EXPECT_EQ(readBytes(dir / "big.bmp"), earlier) << c.what;
        }
    }
}

// A BMP goes to its file in chunks as its rows are decoded. A fault found after the first chunk
// leaves nothing new behind and an earlier output as it was, and is what gets reported even when
// the output could not have been created; with --allow-partial the BMP holds the pixels the PPM
// holds.
TEST(DecodeOutputTest, FaultAfterTheFirstChunkOfABmp) {
    const Bytes earlier = {'o', 'l', 'd'};
    for (const EncodeMode mode :
         {EncodeMode::kLossless16, EncodeMode::kLossless18, EncodeMode::kLossy}) {
        // 1.9 MB of BMP rows, cut where about three quarters of them are decoded.
        const Bytes file = encodedImage(800, 800, mode);
        ScratchDir dir;
        writeBytes(dir / "cut.vxi",
                   Bytes(file.begin(), file.begin() + static_cast<long>(file.size() * 3 / 4)));
        writeBytes(dir / "cut.bmp", earlier);
        fs::create_directory(dir / "folder.bmp");
        const auto before = filesIn(dir.path());
        const ToolRun ppm = runTool(dir.path(), kVexa, {"decode", "-q", "cut.vxi", "-o", "x.ppm"});
        ASSERT_EQ(ppm.exitStatus, 1);
        for (const char* output : {"cut.bmp", "folder.bmp"}) {
            const ToolRun run =
                runTool(dir.path(), kVexa, {"decode", "-q", "cut.vxi", "-o", output});
            EXPECT_EQ(run.exitStatus, 1) << output;
            EXPECT_EQ(run.err, ppm.err) << output;
        }
        EXPECT_EQ(filesIn(dir.path()), before);
        EXPECT_EQ(readBytes(dir / "cut.bmp"), earlier);

        const ToolRun partialPpm = runTool(
            dir.path(), kVexa, {"decode", "-q", "--allow-partial", "cut.vxi", "-o", "part.ppm"});
        const ToolRun partialBmp = runTool(dir.path(), kVexa,
                                           {"decode", "-q", "--allow-partial", "cut.vxi", "-o",
                                            "part.bmp", "--report", "r.jsonl"});
        EXPECT_EQ(partialBmp.exitStatus, 1);
        EXPECT_EQ(partialBmp.err, partialPpm.err);
        const auto report = jsonLines(readText(dir / "r.jsonl"));
        ASSERT_EQ(report.size(), 1u);
        // The first chunk holds 436 rows.
        EXPECT_GT(report[0]["rows_decoded"].get<int>(), 436) << partialBmp.err;
        const Bytes ppmBytes = readBytes(dir / "part.ppm");
        const std::size_t ppmHeader = sizeof("P6\n800 800\n255\n") - 1;
        EXPECT_EQ(rgbFromBmp(readBytes(dir / "part.bmp"), 800, 800),
                  Bytes(ppmBytes.begin() + ppmHeader, ppmBytes.end()));
    }
}

// The file that replaces an earlier output takes its permission bits, owner and group.
TEST(DecodeOutputTest, ReplacedOutputKeepsItsModeAndOwner) {
    ScratchDir dir;
    writeBytes(dir / "g.vxi", sample("gradient.vxi"));
    writeBytes(dir / "g.png", {'o', 'l', 'd'});
    ASSERT_EQ(::chown((dir / "g.png").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((dir / "g.png").c_str(), 0600), 0);
    const ToolRun run = runTool(dir.path(), kVexa, {"decode", "g.vxi"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    struct stat status {};
    ASSERT_EQ(::stat((dir / "g.png").c_str(), &status), 0);
    EXPECT_GT(status.st_size, 3);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
}

TEST(DecodeOutputTest, SizeLimitAndModificationTime) {
    ScratchDir dir;
    writeBytes(dir / "g.vxi", sample("gradient.vxi"));  // 48 x 32 = 1536 pixels
    auto run = runTool(dir.path(), kVexa, {"decode", "--size-limit", "1535", "g.vxi"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err.rfind("vexa: g.vxi: over the limit", 0), 0u) << run.err;
    EXPECT_FALSE(fs::exists(dir / "g.png"));

    const auto captured = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 15);
    fs::last_write_time(dir / "g.vxi", captured);
    run = runTool(dir.path(), kVexa, {"decode", "--size-limit", "1536", "--keep-mtime", "g.vxi"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(fs::last_write_time(dir / "g.png"), captured);
}

// A lossy picture large enough for the second thread, whole and cut short (with --allow-partial):
// the same file, message and exit status as on one thread.
TEST(DecodeOutputTest, ThreadsLeaveTheOutputAsItIs) {
    ScratchDir dir;
    const Bytes file = randomBlockLossyFile(2050, 2049, 3);
    writeBytes(dir / "whole.vxi", file);
    writeBytes(dir / "cut.vxi",
               Bytes(file.begin(), file.begin() + static_cast<long>(file.size() / 2)));
    for (const std::string name : {"whole", "cut"}) {
        ToolRun runs[2];
        Bytes outputs[2];
        for (const int threads : {1, 2}) {
            const std::string output = name + std::to_string(threads) + ".bmp";
            runs[threads - 1] = runTool(dir.path(), kVexa,
                                        {"decode", "--allow-partial", "--threads",
                                         std::to_string(threads), name + ".vxi", "-o", output});
            outputs[threads - 1] = readBytes(dir / output);
        }
        EXPECT_EQ(runs[0].exitStatus, name == "whole" ? 0 : 1) << runs[0].err;
        EXPECT_EQ(runs[1].exitStatus, runs[0].exitStatus) << name;
        EXPECT_EQ(runs[1].out + runs[1].err, runs[0].out + runs[0].err) << name;
        EXPECT_FALSE(outputs[0].empty()) << name;
        EXPECT_EQ(outputs[1], outputs[0]) << name;
    }
}

TEST(DecodeOutputTest, HelpVersionAndUsageErrors) {
    ScratchDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"decode", "--help"}, {"info", "-h"}}) {
        const ToolRun run = runTool(dir.path(), kVexa, args);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.out.find("Usage: vexa"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const ToolRun version = runTool(dir.path(), kVexa, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("vexa " VEXA_VERSION_TEXT, 0), 0u) << version.out;

    writeBytes(dir / "a.vxi", sample("gradient.vxi"));
    const std::vector<std::string> usageErrors[] = {
        {},
        {"decode"},
        {"convert", "a.vxi"},
        {"decode", "--no-such-option", "a.vxi"},
        {"decode", "a.vxi", "a.vxi", "-o", "one.png"},
        {"decode", "a.vxi", "-o", "x.png", "--output-dir", "out"},
        {"decode", "a.vxi", "--format", "gif"},
        {"decode", "a.vxi", "--png-level", "10"},
        {"decode", "a.vxi", "--depth", "native", "--format", "bmp"},
        {"decode", "-", "--output-dir", "out"},
        {"encode", "a.vxi", "--qp", "52"},
    };
    for (const auto& args : usageErrors) {
        const ToolRun run = runTool(dir.path(), kVexa, args);
        EXPECT_EQ(run.exitStatus, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("vexa: ", 0), 0u) << run.err;
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"a.vxi"});
}

}  // namespace
}  // namespace vexa::test
