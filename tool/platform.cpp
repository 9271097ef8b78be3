// SPDX-License-Identifier: BSD-2-Clause
#include "tool/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace vexa::platform {
namespace {

#ifndef _WIN32
std::FILE* streamFor(int fd) {
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}
#endif

// The paths removeOnSignal names, each in a slot of its own so that several files can be written
// at once; a slot is read by the signal handler only while it is marked set.
constexpr int kSignalSlots = 128;
enum SlotState : int { kFree, kFilling, kSet };
struct SignalSlot {
    std::atomic<int> state{kFree};
    char path[4096]{};
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
// Initialised at compile time: set at start-up, the slots' states would touch 128 pages of zeros
// before the first pixel.
constinit SignalSlot signalSlots[kSignalSlots];
std::once_flag handlersInstalled;

constexpr int kEndingSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef _WIN32
    SIGBREAK,
#else
    SIGHUP,
#endif
};

// Files being made under a name that removeAndEnd may remove, and whether it has begun: it waits
// for those being made, and none is made after, so that none is left behind by a signal that
// arrives while another thread makes it.
std::atomic<int> filesBeingCreated{0};
std::atomic<bool> removingOnSignal{false};

void pauseAMillisecond() {
#ifdef _WIN32
    ::Sleep(1);
#else
    const timespec millisecond{0, 1'000'000};
    ::nanosleep(&millisecond, nullptr);
#endif
}

// Bounded, so that a stalled file system cannot keep the process from ending.
void waitForFileCreations() {
    for (int tries = 0; tries < 1000 && filesBeingCreated.load() != 0; ++tries) {
        pauseAMillisecond();
    }
}

extern "C" void removeAndEnd(int signalNumber) {
    removingOnSignal.store(true);
    waitForFileCreations();
    for (SignalSlot& slot : signalSlots) {
        if (slot.state.load() != kSet) continue;
#ifdef _WIN32
        _unlink(slot.path);
#else
        ::unlink(slot.path);
#endif
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// A signal the process was started to ignore stays ignored, and one the program catches itself
// keeps its handler, which hands over through removeAndEndOnNextSignal.
void installHandlers() {
    for (const int signalNumber : kEndingSignals) {
#ifdef _WIN32
        const auto previous = std::signal(signalNumber, removeAndEnd);
        if (previous != SIG_DFL && previous != SIG_ERR) std::signal(signalNumber, previous);
#else
        struct sigaction previous {};
        ::sigaction(signalNumber, nullptr, &previous);
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
        removeAndEndOnNextSignal(signalNumber);
#endif
    }
}

}  // namespace

std::FILE* createNewFile(const std::string& path) {
#ifdef _WIN32
    int fd = -1;
    if (_sopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYNO,
                 _S_IREAD | _S_IWRITE) != 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
#else
    return streamFor(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
#endif
}

std::FILE* createUnnamedFile(const std::string& directory) {
#if defined(_WIN32) || !defined(O_TMPFILE)
    (void)directory;
    errno = ENOTSUP;
    return nullptr;
#else
    const char* where = directory.empty() ? "." : directory.c_str();
    std::FILE* file = streamFor(::open(where, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file == nullptr) return nullptr;
    // The file is named later through its entry in /proc; without /proc it could never be.
    if (::access(descriptorPath(::fileno(file)).c_str(), F_OK) != 0) {
        std::fclose(file);
        errno = ENOENT;
        return nullptr;
    }
    return file;
#endif
}

int linkUnnamedFile(std::FILE* file, const std::string& path) {
#if defined(_WIN32) || !defined(O_TMPFILE)
    (void)file;
    (void)path;
    return ENOTSUP;
#else
    const std::string source = descriptorPath(::fileno(file));
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
#endif
}

std::FILE* openForOverwrite(const std::string& path) {
#ifdef _WIN32
    int fd = -1;
    if (_sopen_s(&fd, path.c_str(), _O_TRUNC | _O_WRONLY | _O_BINARY, _SH_DENYNO, 0) != 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
#else
    return streamFor(::open(path.c_str(), O_TRUNC | O_WRONLY | O_CLOEXEC));
#endif
}

int replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
#else
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#endif
}

int createAccessError(const std::string& path) {
#ifdef _WIN32
    struct _stat64 status {};
    if (_stat64(path.c_str(), &status) != 0) return 0;
    if ((status.st_mode & _S_IFDIR) != 0) return EISDIR;
    return _access(path.c_str(), 2) == 0 ? 0 : errno;
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
#endif
}

bool isRegularFile(const std::string& path) {
#ifdef _WIN32
    struct _stat64 status {};
    return _stat64(path.c_str(), &status) == 0 && (status.st_mode & _S_IFREG) != 0;
#else
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

void copyOwnerAndMode(std::FILE* file, const std::string& model) {
#ifdef _WIN32
    // A new file takes its folder's access rules; there are no mode bits to carry over.
    (void)file;
    (void)model;
#else
    struct stat status {};
    if (::stat(model.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    const int fd = ::fileno(file);
    // Either may be refused to a process that is not the owner or root; the file then keeps the
    // process's own. The owner goes first, as changing it may clear mode bits.
    if (::fchown(fd, status.st_uid, status.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), status.st_gid);
    }
    (void)::fchmod(fd, status.st_mode & 0777);
#endif
}

int removeOnSignal(const std::string& path) {
    if (path.size() >= sizeof(SignalSlot::path)) return -1;
    std::call_once(handlersInstalled, installHandlers);
    for (int index = 0; index < kSignalSlots; ++index) {
        SignalSlot& slot = signalSlots[index];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kSet);
        return index;
    }
    return -1;
}

void forgetOnSignal(int slot) {
    if (slot >= 0 && slot < kSignalSlots) signalSlots[slot].state.store(kFree);
}

FileCreation::FileCreation() {
#ifndef _WIN32
    // Not on this thread, so that a removal never waits for the file its own thread is making.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signalNumber : kEndingSignals) sigaddset(&ending, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &ending, &previousMask_);
#endif
    filesBeingCreated.fetch_add(1);
    if (removingOnSignal.load()) {
        filesBeingCreated.fetch_sub(1);
        // The process is ending: a file made now would outlive the removal.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

FileCreation::~FileCreation() {
    filesBeingCreated.fetch_sub(1);
#ifndef _WIN32
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
#endif
}

void removeAndEndOnNextSignal(int signalNumber) {
#ifdef _WIN32
    std::signal(signalNumber, removeAndEnd);
#else
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    ::sigaction(signalNumber, &action, nullptr);
#endif
}

int writeAt(std::FILE* file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        // One call writes at most a DWORD of bytes.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
        if (!WriteFile(handle, bytes.data(), chunk, &written, &at)) return EIO;
        const std::size_t done = written;
#else
        const ssize_t result =
            ::pwrite(::fileno(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (result < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        const auto done = static_cast<std::size_t>(result);
#endif
        if (done == 0) return EIO;
        bytes = bytes.subspan(done);
        offset += done;
    }
    return 0;
}

void reserveFileSize(std::FILE* file, std::uint64_t bytes) {
#if defined(__linux__)
    if (bytes == 0 || bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
    (void)::fallocate(::fileno(file), 0, 0, static_cast<off_t>(bytes));
#else
    (void)file;
    (void)bytes;
#endif
}

void reportFileSizeLimitAsWriteError() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int processId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

void setBinaryMode(std::FILE* stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;  // POSIX streams never translate
#endif
}

}  // namespace vexa::platform
