// SPDX-License-Identifier: BSD-2-Clause
// A run stopped by SIGINT, SIGTERM or SIGHUP ends by that signal and leaves no temporary file and
// no partial output: every output present is complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/cli/cli_support.h"
#include "tests/support/test_requirements.h"

extern char** environ;

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

pid_t start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool anyOutput(const fs::path& dir) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".bmp") return true;
    }
    return false;
}

// The signal arrives once the first output is complete, while the next is being decoded and
// written: dying at once then would leave a partial file behind.
TEST(InterruptTest, SignalsLeaveOnlyCompleteOutputs) {
    ScratchDir dir;
    fs::create_directory(dir / "in");
    const Bytes large = encodedImage(4096, 3072, EncodeMode::kLossless16);
    const Bytes bmp = converterBmp(large);
    constexpr int kFiles = 4;
    for (int k = 0; k < kFiles; ++k) writeBytes(dir / "in" / (std::to_string(k) + ".vxi"), large);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        const pid_t pid = start({kVexa, "decode", "-j", "1", "--format", "bmp", "-r",
                                 (dir / "in").string(), "--output-dir", (dir / "out").string()});
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool firstDone = false;
        while (!firstDone && std::chrono::steady_clock::now() < deadline) {
            firstDone = anyOutput(dir / "out");
        }
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(firstDone);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
        const auto left = filesIn(dir / "out");
        EXPECT_GE(left.size(), 1u);
        EXPECT_LT(left.size(), static_cast<std::size_t>(kFiles)) << "the run was not interrupted";
        for (const std::string& name : left) {
            EXPECT_EQ(fs::path(name).extension(), ".bmp") << "left behind: " << name;
            EXPECT_EQ(readBytes(dir / "out" / name), bmp) << name;
        }
    }
}

bool holdsTemporaryFile(const fs::path& dir) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.path().filename().string().starts_with(".vexa-")) return true;
    }
    return false;
}

// Where files cannot be made without a name, each worker writes a named temporary file. A signal
// must leave none of them, whether the run stops between steps (one signal) or at once (a second).
// The run is stopped once a temporary file appears and signalled only if one is still there, so
// that the signal always finds files being written; a run that got past them first gets another
// try.
TEST(InterruptTest, SignalsRemoveEveryWorkersTemporaryFile) {
    VEXA_REQUIRE(canHideProc(), "root and unshare");
    ScratchDir dir;
    fs::create_directory(dir / "in");
    const Bytes large = encodedImage(4096, 3072, EncodeMode::kLossless16);
    const Bytes bmp = converterBmp(large);
    for (int k = 0; k < 8; ++k) writeBytes(dir / "in" / (std::to_string(k) + ".vxi"), large);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const int signals : {1, 2}) {
            const std::string what =
                "signal " + std::to_string(signal) + " x " + std::to_string(signals);
            bool interrupted = false;
            for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
                fs::remove_all(dir / "out");
                fs::create_directory(dir / "out");
                BackgroundRun run(
                    dir.path(), kVexa,
                    {"decode", "-j", "4", "--format", "bmp", "-r", "in", "--output-dir", "out"},
                    kWithNamedTemporary);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!holdsTemporaryFile(dir / "out") &&
                       std::chrono::steady_clock::now() < deadline) {
                }
                interrupted = run.stop() && holdsTemporaryFile(dir / "out");
                if (interrupted) run.signal(signal);
                run.resume();
                if (interrupted && signals == 2) {
                    // Apart from the first, so that the two are not merged into one.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    run.signal(signal);
                }
                const int status = run.wait();
                if (!interrupted) continue;
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << what;
                for (const std::string& name : filesIn(dir / "out")) {
                    EXPECT_EQ(fs::path(name).extension(), ".bmp") << what << " left " << name;
                    EXPECT_EQ(readBytes(dir / "out" / name), bmp) << what << ": " << name;
                }
            }
            EXPECT_TRUE(interrupted) << what << ": every run ended before its signal";
        }
    }
}

}  // namespace
}  // namespace vexa::test
