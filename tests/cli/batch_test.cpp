// SPDX-License-Identifier: BSD-2-Clause
// vexa decode over many files: the report line by line, the summary and the exit status, folders,
// list files, resuming, parallel workers and folders that may not be written.
#include <gtest/gtest.h>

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
    // Until the reentrant core lands, a truncation inside the data reads as damaged.
    const std::string truncated = "truncated";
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
    for (const auto& entry : fs::directory_iterator(kSamples)) {
        fs::copy(entry.path(), dir / entry.path().filename());
        args.push_back(entry.path().filename().string());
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
        for (const auto& entry : fs::directory_iterator(kSamples)) {
            fs::copy(entry.path(), dir / "in" / (std::to_string(k++) + ".vxi"));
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

}  // namespace
}  // namespace vexa::test
