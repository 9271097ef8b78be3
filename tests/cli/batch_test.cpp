// SPDX-License-Identifier: BSD-2-Clause
// vexa decode over many files: the report line by line, the summary and the exit status, folders,
// list files, resuming, parallel workers and folders that may not be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/cli/cli_support.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

struct Expected {
    std::string path;
    std::string status;
    std::string reasonStart;
    std::string coding;
};

// Lines come in the order the workers finish; expected is in path order.
void expectReport(const std::string& report, const std::vector<Expected>& expected) {
    auto lines = jsonLines(report);
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return a["path"] < b["path"]; });
    ASSERT_EQ(lines.size(), expected.size()) << report;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& line = lines[k];
        const Expected& e = expected[k];
        EXPECT_EQ(line["path"], e.path);
        EXPECT_EQ(line["status"], e.status) << e.path;
        EXPECT_EQ(line["reason"].get<std::string>().rfind(e.reasonStart, 0), 0u)
            << e.path << ": " << line["reason"];
        EXPECT_EQ(line["coding"], e.coding) << e.path;
        EXPECT_GE(line["seconds"].get<double>(), 0.0);
    }
}

// A folder of good, damaged, truncated and foreign files, as a failing card reader leaves them.
struct MixedFolder {
    ScratchDir dir;
    Bytes good = sample("coffee-32x32-lossy.vxi");
    MixedFolder() {
        fs::create_directories(dir / "photos/2009");
        writeBytes(dir / "photos/2009/a-good.vxi", good);
        Bytes damaged = sample("gradient.vxi");
        damaged[8] = 3;  // the type byte of the old encoder
        writeBytes(dir / "photos/2009/b-old.vxi", damaged);
        Bytes truncated = sample("coffee-32x32-lossless18.vxi");
        truncated.resize(truncated.size() - 40);
        writeBytes(dir / "photos/c-truncated.vxi", truncated);
        writeBytes(dir / "photos/d-notes.vxi", Bytes{'h', 'e', 'l', 'l', 'o'});
        writeBytes(dir / "photos/e-thumbs.db", Bytes(100, 0));
        writeBytes(dir / "photos/f-good.vxi", sample("chelsea-29x21-lossless16.vxi"));
    }
};

TEST(BatchTest, ReportSummaryAndExitStatus) {
    const std::string truncated = "truncated: the data ends at byte";
    MixedFolder folder;
    const ToolRun run = runTool(
        folder.dir.path(), kVexa,
        {"decode", "-r", "photos", "--output-dir", "out", "--report", "run.jsonl", "-j", "3"});
    EXPECT_EQ(run.exitStatus, 1);
    expectReport(readText(folder.dir / "run.jsonl"),
                 {{"photos/2009/a-good.vxi", "converted", "", "lossy16"},
                  {"photos/2009/b-old.vxi", "failed", "unsupported coding", ""},
                  {"photos/c-truncated.vxi", "failed", truncated, "lossless18"},
                  {"photos/d-notes.vxi", "failed", "not a Vexa file", ""},
                  {"photos/e-thumbs.db", "skipped", "not a Vexa file", ""},
                  {"photos/f-good.vxi", "converted", "", "lossless16"}});
    // One line per failure naming the file, then the summary.
    EXPECT_NE(run.err.find("vexa: photos/2009/b-old.vxi: unsupported coding"), std::string::npos);
    EXPECT_NE(run.err.find("vexa: photos/c-truncated.vxi: " + truncated), std::string::npos);
    EXPECT_NE(run.err.find("vexa: photos/d-notes.vxi: not a Vexa file"), std::string::npos);
    EXPECT_EQ(run.err.substr(run.err.rfind("vexa: ")), "vexa: 2 converted, 3 failed, 1 skipped\n");
    EXPECT_EQ(filesIn(folder.dir / "out"),
              (std::vector<std::string>{"2009", "2009/a-good.png", "f-good.png"}));
}

TEST(BatchTest, PreciseReasonsInTheReport) {
    MixedFolder folder;
    runTool(folder.dir.path(), kVexa, {"decode", "photos/c-truncated.vxi", "--report", "r.jsonl"});
    const auto lines = jsonLines(readText(folder.dir / "r.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    const std::string size = std::to_string(fs::file_size(folder.dir / "photos/c-truncated.vxi"));
    const std::string reason = lines[0]["reason"];
    EXPECT_EQ(reason.rfind("truncated: the data ends at byte " + size, 0), 0u) << reason;
}

TEST(BatchTest, AllConvertedExitsZero) {
    ScratchDir dir;
    std::vector<std::string> args = {"decode", "-q"};
    for (const fs::path& path : samplePaths()) {
        fs::copy(path, dir / path.filename());
        args.push_back(path.filename().string());
    }
    const ToolRun run = runTool(dir.path(), kVexa, args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(filesIn(dir.path()).size(), 2 * (args.size() - 2));
}

// A resumed run converts only what the first left undone and adds to the same report.
TEST(BatchTest, ResumeWithSkipExisting) {
    MixedFolder folder;
    const std::vector<std::string> args = {"decode", "-r",       "photos",    "--output-dir",
                                           "out",    "--report", "run.jsonl", "--skip-existing"};
    runTool(folder.dir.path(), kVexa, args);
    fs::remove(folder.dir / "out/f-good.png");
    const auto kept = fs::last_write_time(folder.dir / "out/2009/a-good.png");
    const ToolRun run = runTool(folder.dir.path(), kVexa, args);
    EXPECT_EQ(run.err.substr(run.err.rfind("vexa: ")), "vexa: 1 converted, 3 failed, 2 skipped\n");
    const auto lines = jsonLines(readText(folder.dir / "run.jsonl"));
    ASSERT_EQ(lines.size(), 12u);
    // Workers finish in any order: the second run's lines are found by their output.
    const auto secondRun = [&](const std::string& output) {
        for (std::size_t k = 6; k < lines.size(); ++k) {
            if (lines[k]["output"] == output) return lines[k];
        }
        return nlohmann::json{};
    };
    EXPECT_EQ(secondRun("out/2009/a-good.png")["status"], "skipped");
    EXPECT_EQ(secondRun("out/2009/a-good.png")["reason"], "the output out/2009/a-good.png exists");
    EXPECT_EQ(secondRun("out/f-good.png")["status"], "converted");
    EXPECT_EQ(fs::last_write_time(folder.dir / "out/2009/a-good.png"), kept);
    EXPECT_TRUE(fs::exists(folder.dir / "out/f-good.png"));
}

TEST(BatchTest, FilesFromAListNulSeparatedOrNot) {
    ScratchDir dir;
    writeBytes(dir / "one.vxi", sample("gradient.vxi"));
    writeBytes(dir / "two with space.vxi", sample("coffee-32x32-lossy.vxi"));
    writeText(dir / "list.txt", "one.vxi\ntwo with space.vxi\n");
    writeText(dir / "list.nul", std::string("one.vxi\0two with space.vxi\0", 28));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--files-from", "list.txt"},
          {"--files-from", "-", "-0", "<list.nul"}}) {
        fs::remove_all(dir / "out");
        std::string command = "\"$0\" decode -q --output-dir out";
        for (const auto& arg : args) command += " " + arg;
        const ToolRun run = runTool(dir.path(), "sh", {"-c", command, kVexa});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(filesIn(dir / "out"),
                  (std::vector<std::string>{"one.png", "two with space.png"}));
    }
}

// Many workers give the same bytes as one: each has its own decoder.
TEST(BatchTest, ParallelWorkersMatchOneWorker) {
    ScratchDir dir;
    fs::create_directory(dir / "in");
    std::vector<std::string> names;
    int k = 0;
    for (int copy = 0; copy < 6; ++copy) {
        for (const fs::path& path : samplePaths()) {
            fs::copy(path, dir / "in" / (std::to_string(k++) + ".vxi"));
        }
    }
    for (const EncodeMode mode :
         {EncodeMode::kLossless16, EncodeMode::kLossless18, EncodeMode::kLossy}) {
        writeBytes(dir / "in" / (std::to_string(k++) + ".vxi"), encodedImage(300, 200, mode));
    }
    ASSERT_EQ(runTool(dir.path(), kVexa,
                      {"decode", "-r", "in", "--output-dir", "one", "-j", "1", "--format", "bmp"})
                  .exitStatus,
              0);
    ASSERT_EQ(runTool(dir.path(), kVexa,
                      {"decode", "-r", "in", "--output-dir", "many", "-j", "8", "--format", "bmp"})
                  .exitStatus,
              0);
    for (const auto& entry : fs::directory_iterator(dir / "one")) {
        EXPECT_EQ(readBytes(entry.path()), readBytes(dir / "many" / entry.path().filename()));
    }
}

// A worker keeps its memory from file to file: after a larger picture, whose pixels fill the
// memory, the pad bytes of every narrower BMP row must still be zero, and nothing of the earlier
// pictures may show, in every coding and after a failed file.
TEST(BatchTest, OneWorkerReusingItsMemoryWritesTheConvertersBmps) {
    ScratchDir dir;
    fs::create_directory(dir / "in");
    std::vector<Bytes> files;
    for (const EncodeMode mode :
         {EncodeMode::kLossless16, EncodeMode::kLossless18, EncodeMode::kLossy}) {
        files.push_back(encodedImage(64, 48, mode, 7));
        for (const int width : {1, 2, 3, 5, 13}) files.push_back(encodedImage(width, 9, mode));
        files.push_back({'n', 'o'});
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        writeBytes(dir / "in" / (std::to_string(100 + k) + ".vxi"), files[k]);
    }
    runTool(dir.path(), kVexa,
            {"decode", "-q", "-j", "1", "--format", "bmp", "-r", "in", "--output-dir", "out"});
    for (std::size_t k = 0; k < files.size(); ++k) {
        EXPECT_EQ(readBytes(dir / "out" / (std::to_string(100 + k) + ".bmp")),
                  converterBmp(files[k]))
            << k;
    }
}

// Evidence on a read-only medium: converted into a folder elsewhere, the originals untouched.
TEST(BatchTest, ReadOnlyInputFolderWithOutputDir) {
    MixedFolder folder;
    fs::permissions(folder.dir.path(), fs::perms::all);
    fs::permissions(folder.dir / "photos", fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
    const auto before = filesIn(folder.dir / "photos");
    ToolRun run =
        runTool(folder.dir.path(), kVexa, {"decode", "-q", "photos/f-good.vxi"}, kAsNobody);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err,
              "vexa: photos/f-good.vxi: cannot write photos/f-good.png: Permission denied\n");

    fs::create_directory(folder.dir / "out");
    fs::permissions(folder.dir / "out", fs::perms::all);
    run = runTool(
        folder.dir.path(), kVexa,
        {"decode", "-q", "photos/f-good.vxi", "photos/2009/a-good.vxi", "--output-dir", "out"},
        kAsNobody);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(filesIn(folder.dir / "out"), (std::vector<std::string>{"a-good.png", "f-good.png"}));
    EXPECT_EQ(filesIn(folder.dir / "photos"), before);
}

// Runs vexa with its standard error on a pseudo-terminal, through script(1); what the terminal
// showed comes back as out.
ToolRun runOnTerminal(const fs::path& dir, const std::string& args) {
    return runTool(dir, "script", {"-qec", shellQuote(kVexa) + " " + args, "/dev/null"});
}

std::string megabytes(std::uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

struct DrawnProgress {
    std::size_t filled = 0;  // of the bar's 20
    int filesDone = 0;
    std::string megabytesDone;
    std::string megabytesTotal;
};

// The progress lines that show a rate and the time left, each drawn from a carriage return.
std::vector<DrawnProgress> drawnProgress(const std::string& shown) {
    std::vector<DrawnProgress> drawn;
    for (std::size_t at = shown.find("\r["); at != std::string::npos;
         at = shown.find("\r[", at + 1)) {
        const std::string line = shown.substr(at + 1, shown.find('\r', at + 1) - at - 1);
        char bar[32] = {};
        char done[32] = {};
        char total[32] = {};
        int files = 0;
        int filesTotal = 0;
        double rate = 0;
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        if (std::sscanf(line.c_str(),
                        "[%31[#.]] %d/%d files, %31[0-9.]/%31[0-9.] MB, %lf files/s, %d:%d:%d left",
                        bar, &files, &filesTotal, done, total, &rate, &hours, &minutes,
                        &seconds) == 9) {
            const std::string filled(bar);
            drawn.push_back(
                {static_cast<std::size_t>(std::count(filled.begin(), filled.end(), '#')), files,
                 done, total});
        }
    }
    return drawn;
}

// On a terminal a progress line (files and bytes done, rate, time left) is redrawn in place and
// cleared before the summary; with -q, or off a terminal, there is none. The files differ in size,
// so the bar must follow the bytes, not the count of files.
TEST(BatchTest, ProgressLineOnATerminalOnly) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        if (std::getenv("CI") != nullptr) FAIL() << "needs script (bsdutils)";
        GTEST_SKIP() << "needs script (bsdutils)";
    }
    ScratchDir dir;
    fs::create_directory(dir / "in");
    const Bytes small = encodedImage(64, 64, EncodeMode::kLossless16);
    const Bytes large = encodedImage(2048, 1536, EncodeMode::kLossless16);
    constexpr int kFiles = 6;
    std::vector<std::uintmax_t> sizes;  // in the order of the names, as one worker takes them
    for (int k = 0; k < kFiles; ++k) {
        sizes.push_back((k % 2 == 0 ? small : large).size());
        writeBytes(dir / "in" / (std::to_string(k) + ".vxi"), k % 2 == 0 ? small : large);
    }
    std::uintmax_t total = 0;
    for (const auto size : sizes) total += size;

    const ToolRun run =
        runOnTerminal(dir.path(), "decode -j 1 --format bmp -r in --output-dir out");
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    const auto drawn = drawnProgress(run.out);
    EXPECT_FALSE(drawn.empty()) << run.out;
    for (const DrawnProgress& line : drawn) {
        ASSERT_LE(line.filesDone, kFiles);
        std::uintmax_t bytesDone = 0;
        for (int k = 0; k < line.filesDone; ++k) bytesDone += sizes[k];
        EXPECT_EQ(line.megabytesDone, megabytes(bytesDone)) << line.filesDone;
        EXPECT_EQ(line.megabytesTotal, megabytes(total));
        EXPECT_EQ(line.filled, bytesDone * 20 / total) << line.filesDone;
    }
    // A terminal ends lines with CR LF.
    const std::string summary = "vexa: 6 converted, 0 failed, 0 skipped\r\n";
    const std::string cleared = "\r" + std::string(79, ' ') + "\r" + summary;
    ASSERT_GE(run.out.size(), cleared.size());
    EXPECT_EQ(run.out.substr(run.out.size() - cleared.size()), cleared);

    fs::remove_all(dir / "out");
    EXPECT_EQ(runOnTerminal(dir.path(), "decode -q -j 1 --format bmp -r in --output-dir out").out,
              "");
    fs::remove_all(dir / "out");
    EXPECT_EQ(runTool(dir.path(), kVexa,
                      {"decode", "-j", "1", "--format", "bmp", "-r", "in", "--output-dir", "out"})
                  .err,
              "vexa: 6 converted, 0 failed, 0 skipped\n");
}

}  // namespace
}  // namespace vexa::test
