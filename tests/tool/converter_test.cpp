// SPDX-License-Identifier: BSD-2-Clause
// The converter as users run it: messages, exit statuses, the output-path rule and the file
// system left behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "encoder/encoder.h"
#include "tests/fuzz/hand_made_images.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_files.h"
#include "tests/support/test_requirements.h"
#include "tool/bmp_chain.h"
#include "tool/bmp_output.h"
#include "tool/convert.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::BackgroundRun;
using test::bits;
using test::Bytes;
using test::canHideProc;
using test::handMadeLossless;
using test::header16;
using test::isRoot;
using test::kWithNamedTemporary;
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

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool canDropPrivileges() {
    return isRoot() && std::system("command -v setpriv >/dev/null 2>&1") == 0;
}

// Runs as an unprivileged user (nobody), for which permissions are enforced.
const std::string kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";

// 256 x 256: a BMP of 196662 bytes, past a file size limit of 100 blocks of 512 bytes.
Bytes limitExceedingImage() {
    return handMadeLossless(256, 256, false, 0x1234);
}

// The line a failure adds on standard error.
std::string failureLine(const std::string& path, const std::string& reason) {
    return "VexaToBmp: " + path + ": " + reason + "\n";
}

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
    const std::pair<std::string, std::string> cases[] = {
        {"missing.vxi", "cannot read: No such file or directory"},
        {"folder.vxi", "cannot read: Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        const auto run = runTool(dir.path(), kTool, {path});
        EXPECT_EQ(run.exitStatus, 1) << path;
        EXPECT_EQ(run.out, "Fail to read the file") << path;
        EXPECT_EQ(run.err, failureLine(path, reason));
    }
}

TEST(ConverterTest, DecodingFailuresWriteNothing) {
    struct Case {
        const char* name;
        Bytes file;
        std::string printed;
        std::string reason;  // on standard error
    };
    Bytes oldEncoder = onePixelImage();
    oldEncoder[8] = 3;
    // The type is tested before the magic.
    Bytes oldEncoderNoMagic(20, 0);
    oldEncoderNoMagic[8] = 3;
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
    const std::string failed = "ERROR : -1\n";
    const Case cases[] = {
        {"old", oldEncoder, "Error: This image is converted by old Encoder version.\n" + failed,
         "unsupported coding: type 3, an image made by an old encoder"},
        {"old, no magic", oldEncoderNoMagic,
         "Error: This image is converted by old Encoder version.\n" + failed,
         "not a Vexa file: no VXIM magic at byte 0"},
        {"magic", wrongMagic, failed, "not a Vexa file: no VXIM magic at byte 0"},
        {"version", wrongVersion, failed,
         "unsupported version: 10 at byte 11, this family's is 101"},
        {"type0", type0, failed, "unsupported coding: type 0"},
        {"type255", type255, failed, "unsupported coding: type 255"},
        {"truncated", truncated, failed,
         "escape stream outside the file: block (0, 0) needs an escaped pixel at byte 17, the "
         "file ends at byte 18"},
        {"short", Bytes(8, 1), failed, "not a Vexa file: no VXIM magic at byte 0"},
        {"empty", Bytes{}, failed, "not a Vexa file: the file is empty"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        writeBytes(dir / "in.vxi", c.file);
        const auto run = runTool(dir.path(), kTool, {"in.vxi"});
        EXPECT_EQ(run.exitStatus, 1) << c.name;
        EXPECT_EQ(run.out, c.printed) << c.name;
        EXPECT_EQ(run.err, failureLine("in.vxi", c.reason)) << c.name;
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
                          {"sub/x.vxi", "sub/x.bmp"},
                          // Three bytes, not characters: a path ending in two two-byte characters
                          // keeps the first byte of one; a short last name reaches past the '/'.
                          {"\xC3\xA9\xC3\xA9",
                           "\xC3"
                           "bmp"},
                          {"sub/xy", "subbmp"}};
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

// Images of several output chunks whose last band is short, in every coding: the file is the
// header and the rows of the whole-image chain, byte for byte, with SIMD kernels or without.
TEST(ConverterTest, StreamedFileIsTheWholeImageChain) {
    constexpr int kWidth = 1001;  // rows of 3004 bytes: 64 rows a chunk
    constexpr int kHeight = 1030;
    RgbImage image{kWidth, kHeight, {}};
    image.rgb.resize(3 * static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        image.rgb[i] = static_cast<std::uint8_t>((i * 7 + i / 3001 * 13) ^ (i >> 9));
    }
    for (const EncodeMode mode :
         {EncodeMode::kLossless16, EncodeMode::kLossless18, EncodeMode::kLossy}) {
        const Bytes file = encodeImage(image, EncodeOptions(mode));
        ASSERT_FALSE(file.empty());
        const ConvertedFile chain = convertToBMPRows(file);
        ASSERT_EQ(chain.result, kConverted);
        Bytes expected(kBMPHeaderSize);
        setBMPHeader(kWidth, kHeight, rowRemainder(kWidth), expected);
        expected.insert(expected.end(), chain.rows.get(),
                        chain.rows.get() + paddedRowLength(kWidth) * kHeight);
        for (const char* simd : {"", "VEXA_SIMD=scalar "}) {
            ScratchDir dir;
            writeBytes(dir / "in.vxi", file);
            const auto run = runTool(dir.path(), kTool, {"in.vxi"}, simd);
            EXPECT_EQ(run.exitStatus, 0) << run.out;
            EXPECT_TRUE(readBytes(dir / "in.bmp") == expected)
                << static_cast<int>(mode) << " " << simd;
        }
    }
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
// partial file and keeps an earlier file of the output name as it was: whether the limit's signal
// is left at its default (which would end the process) or ignored, with or without an earlier
// output, and by both kinds of temporary file.
TEST(ConverterTest, FailedWriteLeavesNothingBehind) {
    struct Case {
        const char* limit;
        bool earlierOutput;
        bool namedTemporary;
    };
    const Case cases[] = {
        {"ulimit -f 100;", false, false},
        {"ulimit -f 100;", true, false},
        {"trap '' XFSZ; ulimit -f 100;", true, false},
        {"ulimit -f 100;", false, true},
        {"ulimit -f 100;", true, true},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.limit) + (c.earlierOutput ? " earlier" : "") +
                                 (c.namedTemporary ? " named" : "");
        if (c.namedTemporary) VEXA_REQUIRE(canHideProc(), "root and unshare");
        ScratchDir dir;
        writeBytes(dir / "big.vxi", limitExceedingImage());
        const Bytes earlier = {'o', 'l', 'd'};
        if (c.earlierOutput) writeBytes(dir / "big.bmp", earlier);
        const std::string prefix =
            std::string(c.limit) + (c.namedTemporary ? kWithNamedTemporary : "");
        const auto run = runTool(dir.path(), kTool, {"big.vxi"}, prefix);
        EXPECT_EQ(run.exitStatus, 1) << name;
        EXPECT_EQ(run.out, "write error : 27\nERROR : -7\n") << name;
        EXPECT_EQ(run.err, failureLine("big.vxi", "cannot write big.bmp: File too large")) << name;
        if (c.earlierOutput) {
            EXPECT_EQ(readBytes(dir / "big.bmp"), earlier) << name;
            EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"big.bmp", "big.vxi"}));
        } else {
            EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"big.vxi"}) << name;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// A valid file that fails for lack of memory says so, never that it is damaged. The converter
// streams, so the image needs far less than its size: the address space is raised step by step
// from where the process can barely start until the conversion succeeds, and every failure on the
// way must be a memory failure that leaves nothing behind.
TEST(ConverterTest, LackOfMemoryIsNotReportedAsDamage) {
    // The sanitizer reserves far more address space than these limits.
    if (kAddressSanitizer) GTEST_SKIP() << "address space limits under AddressSanitizer";
    const Bytes file = handMadeLossless(8192, 8192, false, 0x1234);
    ScratchDir reference;
    writeBytes(reference / "large.vxi", file);
    ASSERT_EQ(runTool(reference.path(), kTool, {"large.vxi"}).exitStatus, 0);
    ScratchDir dir;
    writeBytes(dir / "large.vxi", file);
    const std::set<std::string> memoryFailures = {"malloc error!\n", "ERROR : -1\n",
                                                  "ERROR : -2\n"};
    const std::string reasonStart = "VexaToBmp: large.vxi: out of memory: ";
    int failures = 0;
    bool converted = false;
    for (int kilobytes = 2000; kilobytes <= 64000 && !converted; kilobytes += 250) {
        const std::string limit = "ulimit -v " + std::to_string(kilobytes) + ";";
        const auto run = runTool(dir.path(), kTool, {"large.vxi"}, limit);
        if (run.exitStatus == 0) {
            converted = true;
            EXPECT_EQ(readBytes(dir / "large.bmp"), readBytes(reference / "large.bmp")) << limit;
            break;
        }
        // Below what the C and C++ runtimes need, the process fails before the converter runs
        // (the loader, or the runtime's own "out of memory"): it prints nothing of its own.
        if (run.out.empty() && run.err.rfind("VexaToBmp: ", 0) != 0) continue;
        ++failures;
        EXPECT_EQ(memoryFailures.count(run.out), 1u) << limit << ": " << run.out;
        EXPECT_EQ(run.err.rfind(reasonStart, 0), 0u) << limit << ": " << run.err;
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"large.vxi"}) << limit;
    }
    EXPECT_TRUE(converted);
    EXPECT_GT(failures, 0);
}

// Creating a file where a folder has the output's name fails; the run says so as a plain create
// would, after decoding (a damaged input still reports its own failure) and before writing.
TEST(ConverterTest, OutputNamedLikeAFolderIsNotCreated) {
    ScratchDir dir;
    fs::create_directory(dir / "in.bmp");
    writeBytes(dir / "in.vxi", limitExceedingImage());
    auto run = runTool(dir.path(), kTool, {"in.vxi"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "fopen error : 21\nERROR : -5\n");
    EXPECT_EQ(run.err, failureLine("in.vxi", "cannot create in.bmp: Is a directory"));
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.bmp", "in.vxi"}));
    EXPECT_TRUE(fs::is_empty(dir / "in.bmp"));

    writeBytes(dir / "in.vxi", Bytes(8, 1));
    run = runTool(dir.path(), kTool, {"in.vxi"});
    EXPECT_EQ(run.out, "ERROR : -1\n");
}

// A folder the user may not write, holding an output the user may write: the output is written
// in place, as opening it for writing allows; a failed write is reported (and leaves it partial).
TEST(ConverterTest, WritableOutputInAFolderThatIsNotIsWrittenInPlace) {
    VEXA_REQUIRE(canDropPrivileges(), "root and setpriv");
    ScratchDir dir;
    writeBytes(dir / "in.vxi", onePixelImage());
    writeBytes(dir / "big.vxi", limitExceedingImage());
    for (const char* output : {"in.bmp", "big.bmp"}) {
        writeBytes(dir / output, {'o', 'l', 'd'});
        fs::permissions(dir / output, fs::perms::all & ~fs::perms::owner_exec &
                                          ~fs::perms::group_exec & ~fs::perms::others_exec);
    }
    fs::permissions(dir.path(), fs::perms::all & ~fs::perms::owner_write & ~fs::perms::group_write &
                                    ~fs::perms::others_write);
    auto run = runTool(dir.path(), kTool, {"in.vxi"}, kAsNobody);
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readBytes(dir / "in.bmp").size(), 58u);

    run = runTool(dir.path(), kTool, {"big.vxi"}, "ulimit -f 100; " + kAsNobody);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "write error : 27\nERROR : -7\n");
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"big.bmp", "big.vxi", "in.bmp", "in.vxi"}));
}

// The file that replaces an earlier output takes its permission bits, owner and group (root may
// set them all), by both kinds of temporary file.
TEST(ConverterTest, ReplacedOutputKeepsItsModeAndOwner) {
    VEXA_REQUIRE(canHideProc(), "root and unshare");
    for (const bool named : {false, true}) {
        ScratchDir dir;
        writeBytes(dir / "in.vxi", onePixelImage());
        writeBytes(dir / "in.bmp", {'o', 'l', 'd'});
        ASSERT_EQ(::chown((dir / "in.bmp").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod((dir / "in.bmp").c_str(), 0600), 0);
        const auto run = runTool(dir.path(), kTool, {"in.vxi"}, named ? kWithNamedTemporary : "");
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        struct stat status {};
        ASSERT_EQ(::stat((dir / "in.bmp").c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 58) << named;
        EXPECT_EQ(status.st_mode & 07777, 0600u) << named;
        EXPECT_EQ(status.st_uid, 65534u) << named;
        EXPECT_EQ(status.st_gid, 65534u) << named;
    }
}

// Waits until a file whose name starts with prefix is created in the watched folder; false after
// ten seconds without one.
bool waitForCreation(int inotify, const std::string& prefix) {
    alignas(inotify_event) char buffer[4096];
    pollfd ready{inotify, POLLIN, 0};
    while (::poll(&ready, 1, 10000) == 1) {
        const ssize_t length = ::read(inotify, buffer, sizeof(buffer));
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name).starts_with(prefix)) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

bool holdsTemporaryFile(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".vexa-")) return true;
    }
    return false;
}

// A run ended by an interrupt, termination or hang-up signal while it writes its named temporary
// file removes it, keeps the earlier output, and still ends by that signal. (A file without a name
// needs no such care: the system drops it with the process.) The run is stopped as soon as the
// temporary file appears, and signalled only if it is still there; a run that got past it first
// proves nothing, so each signal gets a few tries on a 48 MiB BMP.
TEST(ConverterTest, SignalDuringTheWriteLeavesNothingBehind) {
    VEXA_REQUIRE(canHideProc(), "root and unshare");
    ScratchDir source;
    writeBytes(source / "big.vxi", handMadeLossless(4096, 4096, false, 0x1234));
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        bool interrupted = false;
        for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
            ScratchDir dir;
            fs::copy_file(source / "big.vxi", dir / "big.vxi");
            const Bytes earlier = {'o', 'l', 'd'};
            writeBytes(dir / "big.bmp", earlier);
            const int inotify = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(inotify, 0);
            ASSERT_GE(::inotify_add_watch(inotify, dir.path().c_str(), IN_CREATE), 0);
            BackgroundRun run(dir.path(), kTool, {"big.vxi"}, kWithNamedTemporary);
            const bool created = waitForCreation(inotify, ".vexa-");
            ::close(inotify);
            ASSERT_TRUE(created) << signalNumber;
            interrupted = run.stop() && holdsTemporaryFile(dir.path());
            if (interrupted) run.signal(signalNumber);
            run.resume();
            const int status = run.wait();
            if (!interrupted) continue;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber;
            EXPECT_EQ(readBytes(dir / "big.bmp"), earlier) << signalNumber;
            EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"big.bmp", "big.vxi"}))
                << signalNumber;
        }
        EXPECT_TRUE(interrupted) << "no run was still writing at signal " << signalNumber;
    }
}

// Whether the process holds a file without a name in dir: /proc shows it as "dir/#123 (deleted)".
bool holdsUnnamedFile(pid_t pid, const fs::path& dir) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.starts_with(dir.string() + "/") && target.ends_with(" (deleted)")) return true;
    }
    return false;
}

// SIGKILL, which no handler sees, during the write leaves nothing either: the file being written
// has no name until it is complete. The run is stopped once /proc shows it holding that file, and
// killed only if it still does; a run that got past it first proves nothing, so it gets a few
// tries.
TEST(ConverterTest, KillDuringTheWriteLeavesNothingBehind) {
    ScratchDir source;
    writeBytes(source / "big.vxi", handMadeLossless(4096, 4096, false, 0x1234));
    const Bytes earlier = {'o', 'l', 'd'};
    bool killed = false;
    for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
        ScratchDir dir;
        const fs::path where = fs::canonical(dir.path());
        fs::copy_file(source / "big.vxi", dir / "big.vxi");
        writeBytes(dir / "big.bmp", earlier);
        BackgroundRun run(dir.path(), kTool, {"big.vxi"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool seen = false;
        while (!seen && fs::file_size(dir / "big.bmp") == earlier.size() &&
               std::chrono::steady_clock::now() < deadline) {
            seen = holdsUnnamedFile(run.pid(), where);
        }
        killed = seen && run.stop() && holdsUnnamedFile(run.pid(), where);
        if (killed) run.signal(SIGKILL);
        run.resume();
        const int status = run.wait();
        if (!killed) continue;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(readBytes(dir / "big.bmp"), earlier);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"big.bmp", "big.vxi"}));
    }
    EXPECT_TRUE(killed) << "no run was still writing when it was stopped";
}

TEST(ConverterTest, UnwritableDirectoryOrOutputFileIsReportedAndUntouched) {
    VEXA_REQUIRE(canDropPrivileges(), "root and setpriv");
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read |
                                    fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::group_exec);
    writeBytes(dir / "in.vxi", onePixelImage());
    auto run = runTool(dir.path(), kTool, {"in.vxi"}, kAsNobody);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "fopen error : 13\nERROR : -5\n");
    EXPECT_EQ(run.err, failureLine("in.vxi", "cannot create in.bmp: Permission denied"));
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

// 256 x 256, escapes in its first and its last region and one escaped value: every band decodes
// but the last, whose escape lies past the end of the file.
Bytes failsInItsLastBand() {
    constexpr int kSide = 256;
    constexpr std::size_t kRegions = (kSide / 4) * (kSide / 4);
    test::BitWriter stream;
    const auto escapedRegion = [&] {
        stream.put(0b00, 2);    // predict from the left
        stream.put(0b0111, 4);  // escape
        stream.putOnes(15);     // the rest: same as the predictor
    };
    escapedRegion();
    stream.putOnes(2 * (kRegions - 2));  // fills
    escapedRegion();
    const Bytes bitstream = stream.take();
    const auto escapeOffset = static_cast<std::uint32_t>(kHeaderSize16 + bitstream.size());
    return vexaFile(header16(kSide, kSide, 0, escapeOffset), {bitstream, Bytes{0x34, 0x12}});
}

// The decode is finished before the output is judged, and a decode that fails after its output
// was opened leaves the file system as it was: no output, no temporary file, an earlier output
// untouched (also one that could only have been written in place), and the decode's failure
// reported even when the output could not have been created.
TEST(ConverterTest, DecodeFailingLateReportsItselfAndLeavesNothing) {
    struct Case {
        const char* name;
        bool earlierOutput;
        bool outputIsFolder;
        bool namedTemporary;
        bool readOnlyFolder;
    };
    const Case cases[] = {
        {"no earlier output", false, false, false, false},
        {"earlier output", true, false, false, false},
        {"named temporary", true, false, true, false},
        {"output is a folder", false, true, false, false},
        {"only in place", true, false, false, true},
    };
    for (const Case& c : cases) {
        if (c.namedTemporary) VEXA_REQUIRE(canHideProc(), "root and unshare");
        if (c.readOnlyFolder) VEXA_REQUIRE(canDropPrivileges(), "root and setpriv");
        ScratchDir dir;
        writeBytes(dir / "in.vxi", failsInItsLastBand());
        const Bytes earlier = {'o', 'l', 'd'};
        if (c.earlierOutput) writeBytes(dir / "in.bmp", earlier);
        if (c.outputIsFolder) fs::create_directory(dir / "in.bmp");
        std::string prefix = c.namedTemporary ? kWithNamedTemporary : "";
        if (c.readOnlyFolder) {
            fs::permissions(dir / "in.bmp", fs::perms::all);
            fs::permissions(dir.path(), fs::perms::all & ~fs::perms::owner_write &
                                            ~fs::perms::group_write & ~fs::perms::others_write);
            prefix = kAsNobody;
        }
        const auto run = runTool(dir.path(), kTool, {"in.vxi"}, prefix);
        if (c.readOnlyFolder) fs::permissions(dir.path(), fs::perms::all);
        EXPECT_EQ(run.exitStatus, 1) << c.name;
        EXPECT_EQ(run.out, "ERROR : -1\n") << c.name;
        const std::vector<std::string> expected = c.earlierOutput || c.outputIsFolder
                                                      ? std::vector<std::string>{"in.bmp", "in.vxi"}
                                                      : std::vector<std::string>{"in.vxi"};
        EXPECT_EQ(filesIn(dir.path()), expected) << c.name;
        if (c.earlierOutput) {
            EXPECT_EQ(readBytes(dir / "in.bmp"), earlier) << c.name;
        }
        if (c.outputIsFolder) {
            EXPECT_TRUE(fs::is_empty(dir / "in.bmp")) << c.name;
        }
    }
}

TEST(ConverterTest, UnreadableInputIsALoadFailure) {
    VEXA_REQUIRE(canDropPrivileges(), "root and setpriv");
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    writeBytes(dir / "in.vxi", onePixelImage());
    fs::permissions(dir / "in.vxi", fs::perms::owner_read);
    const auto run = runTool(dir.path(), kTool, {"in.vxi"}, kAsNobody);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "Fail to read the file");
    EXPECT_EQ(run.err, failureLine("in.vxi", "cannot read: Permission denied"));
}

}  // namespace
}  // namespace vexa
