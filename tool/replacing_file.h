// A file written beside its final path and renamed over it only once every byte is written and
// the file closed, so that a failed or interrupted run never leaves a truncated file and never
// destroys an earlier file of that name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace vexa {

class ReplacingFile {
  public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Closes and removes the temporary file unless it was moved into place.
    ~ReplacingFile();

    // Creates a temporary file with a name of its own (".vexa-", the process id and a counter) in
    // the directory of finalPath. 0, or the errno value of the failed creation.
    int create(const std::string& finalPath);

    // Writes the blocks in order, flushes and closes, then renames the file over the final path.
    // 0, or the errno value of the first failure.
    int writeAndReplace(std::span<const std::span<const std::uint8_t>> blocks);

  private:
    std::string finalPath_;
    std::string temporaryPath_;
    std::FILE* file_ = nullptr;
};

}  // namespace vexa
