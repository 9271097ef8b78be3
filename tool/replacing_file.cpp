// SPDX-License-Identifier: BSD-2-Clause
#include "tool/replacing_file.h"

#include <cerrno>
#include <filesystem>

#include "tool/platform.h"

namespace vexa {

namespace {

constexpr int kNameAttempts = 100;

// Calls attempt with fresh temporary names in directory until it succeeds or fails for another
// reason than the name being taken; the name it takes is removed if a signal ends the process. A
// short name of its own keeps a move within one file system, and leaves room beside an output name
// near the system's length limit.
template <class Attempt>
int withTemporaryName(const std::string& directory, std::string& name, int& signalSlot,
                      Attempt attempt) {
    const std::string base = (std::filesystem::path(directory) /
                              (".vexa-" + std::to_string(platform::processId()) + "-"))
                                 .string();
    int error = EEXIST;
    for (int n = 0; n < kNameAttempts && error == EEXIST; ++n) {
        name = base + std::to_string(n) + ".tmp";
        // Named for removal before it exists, so that no signal finds it unnamed; a name that
        // turns out taken can only be left over from an earlier process of this id.
        const platform::FileCreation creation;
        platform::forgetOnSignal(signalSlot);
        signalSlot = platform::removeOnSignal(name);
        error = attempt(name);
    }
    if (error != 0) {
        platform::forgetOnSignal(signalSlot);
        signalSlot = -1;
        name.clear();
    }
    return error;
}

}  // namespace

ReplacingFile::~ReplacingFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!temporaryPath_.empty()) {
        std::remove(temporaryPath_.c_str());
        platform::forgetOnSignal(signalSlot_);
    }
}

int ReplacingFile::create(const std::string& finalPath, Fallback fallback) {
    finalPath_ = finalPath;
    replacesEarlierFile_ = platform::isRegularFile(finalPath);
    directory_ = std::filesystem::path(finalPath).parent_path().string();
    file_ = platform::createUnnamedFile(directory_);
    kind_ = Kind::kUnnamed;
    int error = 0;
    if (file_ == nullptr) {
        kind_ = Kind::kNamed;
        error = withTemporaryName(directory_, temporaryPath_, signalSlot_,
                                  [this](const std::string& name) {
                                      file_ = platform::createNewFile(name);
                                      return file_ != nullptr ? 0 : errno;
                                  });
    }
    if (error != 0 && fallback == Fallback::kOverwriteInPlace &&
        platform::isRegularFile(finalPath)) {
        kind_ = Kind::kInPlace;
        file_ = platform::openForOverwrite(finalPath);
        return file_ != nullptr ? 0 : errno;
    }
    if (error == 0) platform::copyOwnerAndMode(file_, finalPath);
    return error;
}

int ReplacingFile::writeAndReplace(std::span<const std::span<const std::uint8_t>> blocks) {
    const int error = writeBlocks(blocks);
    return error != 0 ? error : replace();
}

int ReplacingFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return platform::writeAt(file_, offset, bytes);
}

// Not over an earlier file: ext4 writes a file of unplaced blocks out before it moves over another,
// so that a crash leaves the earlier file or the new one; blocks set aside ahead skip that, and a
// crash could then leave zeros where the earlier picture was.
void ReplacingFile::reserve(std::uint64_t bytes) {
    if (file_ != nullptr && kind_ != Kind::kInPlace && !replacesEarlierFile_) {
        platform::reserveFileSize(file_, bytes);
    }
}

int ReplacingFile::replace() {
    switch (kind_) {
        case Kind::kUnnamed:
            return placeUnnamed();
        case Kind::kNamed:
            return placeNamed();
        case Kind::kInPlace:
            return closeFile();
    }
    return 0;
}

int ReplacingFile::writeBlocks(std::span<const std::span<const std::uint8_t>> blocks) {
    for (const auto block : blocks) {
        // An empty block may have no data pointer, which fwrite must not see.
        if (block.empty()) continue;
        if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) return errno;
    }
    return std::fflush(file_) == 0 ? 0 : errno;
}

int ReplacingFile::closeFile() {
    std::FILE* closing = file_;
    file_ = nullptr;
    return std::fclose(closing) == 0 ? 0 : errno;
}

// The complete file takes the final name directly when that is free; otherwise a temporary name,
// which then moves over the earlier file.
int ReplacingFile::placeUnnamed() {
    int error = platform::linkUnnamedFile(file_, finalPath_);
    if (error == 0) {
        error = closeFile();
        if (error != 0) std::remove(finalPath_.c_str());
        return error;
    }
    if (error != EEXIST) return error;
    error = withTemporaryName(
        directory_, temporaryPath_, signalSlot_,
        [this](const std::string& name) { return platform::linkUnnamedFile(file_, name); });
    if (error != 0) return error;
    error = closeFile();
    return error != 0 ? error : placeNamed();
}

int ReplacingFile::placeNamed() {
    int error = file_ != nullptr ? closeFile() : 0;
    if (error == 0) error = platform::replaceFile(temporaryPath_, finalPath_);
    if (error == 0) {
        temporaryPath_.clear();
        platform::forgetOnSignal(signalSlot_);
        signalSlot_ = -1;
    }
    return error;
}

}  // namespace vexa
