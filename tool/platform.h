// The few operating-system calls the converter needs beyond standard C++, each with a POSIX and a
// Windows branch.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace vexa::platform {

// Creates a new file for binary writing, failing if the name exists. Null on failure, with errno.
std::FILE* createNewFile(const std::string& path);

// Moves from over to, replacing any file of that name. 0, or an errno value.
int replaceFile(const std::string& from, const std::string& to);

// 0 when path does not exist or may be written by this process, else the errno value that opening
// it for writing would give.
int writeAccessError(const std::string& path);

int processId();

// Whether the stream is a terminal (for progress shown only to a person).
bool isTerminal(std::FILE* stream);

// Switches the stream to untranslated bytes, for images on standard input and output.
void setBinaryMode(std::FILE* stream);

// Asks the system to back the whole 2 MiB pages inside a fresh buffer with large pages, where it
// offers them; a hint only.
void adviseLargePages(void* buffer, std::size_t size);

}  // namespace vexa::platform
