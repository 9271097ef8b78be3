// SPDX-License-Identifier: BSD-2-Clause
// A file written beside its final path and moved over it only once every byte is written and the
// file closed, so that a failed or interrupted run never leaves a truncated file and never
// destroys an earlier file of that name.
//
// Where the system offers files without a name (Linux), the file gets a name only when it is
// complete: a run that is killed leaves nothing. Elsewhere it is a temporary file with a name of
// its own (".vexa-", the process id and a counter), removed when the run fails or is ended by an
// interrupt, termination or hang-up signal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace vexa {

class ReplacingFile {
  public:
    // What to do when no file can be created beside the final path (a folder the process may not
    // write) but the final path is an existing file.
    enum class Fallback {
        kNone,              // fail as the creation failed
        kOverwriteInPlace,  // empty that file and write into it; a failed write leaves it partial
    };

    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Closes and removes the temporary file unless it was moved into place.
    ~ReplacingFile();

    // Creates the file that will replace finalPath. When finalPath exists, the new file takes its
    // permission bits, and its owner and group as far as the process may set them. 0, or the
    // errno value of the failed creation.
    int create(const std::string& finalPath, Fallback fallback = Fallback::kNone);

    // Writes the blocks in order, flushes and closes, then moves the file over the final path.
    // 0, or the errno value of the first failure.
    int writeAndReplace(std::span<const std::span<const std::uint8_t>> blocks);

    // Writes bytes at offset, for a file written out of order; finish with replace. 0, or the
    // errno value of the failure.
    int writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Sets aside room for a file of bytes bytes when no earlier file of the final name is to be
    // replaced, so that its writes fill blocks already placed. Only speed depends on it.
    void reserve(std::uint64_t bytes);

    // Closes the file and moves it over the final path. 0, or the errno value of the failure.
    int replace();

  private:
    enum class Kind { kUnnamed, kNamed, kInPlace };

    int writeBlocks(std::span<const std::span<const std::uint8_t>> blocks);
    int closeFile();
    int placeUnnamed();
    int placeNamed();

    std::string finalPath_;
    std::string directory_;
    std::string temporaryPath_;  // a name of ours to remove when the run fails
    int signalSlot_ = -1;        // where that name is kept for removal by a signal
    std::FILE* file_ = nullptr;
    Kind kind_ = Kind::kNamed;
    bool replacesEarlierFile_ = false;
};

}  // namespace vexa
