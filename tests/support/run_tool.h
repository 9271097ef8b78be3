// SPDX-License-Identifier: BSD-2-Clause
// Runs a command-line tool of the project in a scratch directory and captures what it prints.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vexa::test {

struct ToolRun {
    int exitStatus = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

inline std::string shellQuote(const std::string& text) {
    std::string quoted(1, '\'');
    for (const char c : text) {
        if (c == '\'') {
            quoted.append("'\\''");
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

inline std::string readText(const std::filesystem::path& path) {
    // An absent file reads as empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    const std::string text = readText(path);
    return {text.begin(), text.end()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory removed with its contents at the end of the test.
class ScratchDir {
  public:
    ScratchDir() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                ("vexa-test-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The shell command that runs `prefix tool args...` in dir, with its output sent to the files.
inline std::string toolCommand(const std::filesystem::path& dir, const std::string& tool,
                               const std::vector<std::string>& args, const std::string& prefix,
                               const std::string& outFile, const std::string& errFile) {
    std::string command = "cd ";
    command.append(shellQuote(dir.string())).append(" && ").append(prefix).append(" ");
    command.append(shellQuote(tool));
    for (const std::string& arg : args) command.append(" ").append(shellQuote(arg));
    command.append(" >").append(shellQuote(outFile));
    command.append(" 2>").append(shellQuote(errFile));
    return command;
}

// Runs `prefix tool args...` through the shell in directory dir; output is captured elsewhere, so
// dir holds only what the tool wrote. prefix may set limits or
// change the user, e.g. "ulimit -f 1;".
inline ToolRun runTool(const std::filesystem::path& dir, const std::string& tool,
                       const std::vector<std::string>& args, const std::string& prefix = "") {
    static int runs = 0;
    const auto capture = std::filesystem::temp_directory_path() /
                         ("vexa-run-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    const std::filesystem::path outFile = capture.string() + ".out";
    const std::filesystem::path errFile = capture.string() + ".err";
    const std::string command =
        toolCommand(dir, tool, args, prefix, outFile.string(), errFile.string());
    const int status = std::system(command.c_str());
    ToolRun run;
    if (status != -1 && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.out = readText(outFile);
    run.err = readText(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

// A run started in the background, for tests that act on it while it works. Its process id
// stays the tool's own when prefix is a command that executes what follows it (or empty).
class BackgroundRun {
  public:
    BackgroundRun(const std::filesystem::path& dir, const std::string& tool,
                  const std::vector<std::string>& args, const std::string& prefix = "") {
        const std::string command =
            toolCommand(dir, tool, args, "exec " + prefix, "/dev/null", "/dev/null");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~BackgroundRun() {
        if (pid_ > 0) wait();
    }
    void signal(int signalNumber) const { ::kill(pid_, signalNumber); }
    pid_t pid() const { return pid_; }
    // Stops the run and returns once it has stopped; false when it ended instead.
    bool stop() const {
        ::kill(pid_, SIGSTOP);
        int status = 0;
        return ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    void resume() const { ::kill(pid_, SIGCONT); }
    // The raw wait status.
    int wait() {
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace vexa::test
