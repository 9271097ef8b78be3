// SPDX-License-Identifier: BSD-2-Clause
// The few operating-system calls the converter needs beyond standard C++, each with a POSIX and a
// Windows branch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace vexa::platform {

// Creates a new file for binary writing, failing if the name exists. Null on failure, with errno.
std::FILE* createNewFile(const std::string& path);

// Creates a file without a name in directory (empty: the current one), for binary writing; it
// vanishes with the process unless linkUnnamedFile gives it a name. Null, with errno, where the
// system or the file system offers no such files.
std::FILE* createUnnamedFile(const std::string& directory);

// Gives an unnamed file the name path, which must not exist. 0, or an errno value.
int linkUnnamedFile(std::FILE* file, const std::string& path);

// Opens an existing file for binary writing and empties it; never creates one. Null, with errno.
std::FILE* openForOverwrite(const std::string& path);

// Writes bytes at offset of file without moving its position; the file's stream must hold no
// buffered output. 0, or an errno value.
int writeAt(std::FILE* file, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Gives a new, empty file its final size in blocks set aside for it, where the system can do so
// without writing them (Linux); else does nothing. Only speed depends on it: a refusal (no room,
// a file size limit, a file system without it) leaves the file as it was, for the writes to meet.
void reserveFileSize(std::FILE* file, std::uint64_t bytes);

// Moves from over to, replacing any file of that name. 0, or an errno value.
int replaceFile(const std::string& from, const std::string& to);

// 0 when a file could be created at path as far as the name shows (it does not exist, or is a
// file this process may write), else the errno value that creating it would give: EISDIR for a
// directory, EACCES for a file that may not be written.
int createAccessError(const std::string& path);

// True when path names an existing regular file.
bool isRegularFile(const std::string& path);

// Gives file the permission bits of the existing file at model, and its owner and group as far as
// this process may set them; nothing when model does not exist.
void copyOwnerAndMode(std::FILE* file, const std::string& model);

// Removes path if the process is ended by an interrupt, termination or hang-up signal (the signal
// then ends it as before), until forgetOnSignal is given the slot returned. Each file being written
// may have a slot of its own; -1 when the path is too long or every slot is taken, and the path is
// then left. A handler the program installed for those signals stays in place.
int removeOnSignal(const std::string& path);
void forgetOnSignal(int slot);

// Held while naming a file for removal and making it: a signal that removes the named files waits
// until the file is made, and none is made after it began, so no file outlives the removal.
class FileCreation {
  public:
    FileCreation();
    ~FileCreation();
    FileCreation(const FileCreation&) = delete;
    FileCreation& operator=(const FileCreation&) = delete;

  private:
#ifndef _WIN32
    sigset_t previousMask_;
#endif
};

// For a program that catches those signals to stop between steps: the next such signal removes
// the paths named for removal and ends the process at once. Safe in a signal handler.
void removeAndEndOnNextSignal(int signalNumber);

// A write past the process's file size limit fails with EFBIG instead of ending the process.
void reportFileSizeLimitAsWriteError();

int processId();

// Whether the stream is a terminal (for progress shown only to a person).
bool isTerminal(std::FILE* stream);

// Switches the stream to untranslated bytes, for images on standard input and output.
void setBinaryMode(std::FILE* stream);

}  // namespace vexa::platform
