#include "tool/replacing_file.h"

#include <cerrno>
#include <filesystem>

#include "tool/platform.h"

namespace vexa {

namespace {
constexpr int kNameAttempts = 100;
}  // namespace

ReplacingFile::~ReplacingFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!temporaryPath_.empty()) std::remove(temporaryPath_.c_str());
}

int ReplacingFile::create(const std::string& finalPath) {
    finalPath_ = finalPath;
    // A short name of its own in the same directory: the rename then stays within one file
    // system, and an output name near the system's length limit still leaves room for it.
    const std::filesystem::path directory = std::filesystem::path(finalPath).parent_path();
    const std::string base =
        (directory / (".vexa-" + std::to_string(platform::processId()) + "-")).string();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporaryPath_ = base + std::to_string(attempt) + ".tmp";
        file_ = platform::createNewFile(temporaryPath_);
        if (file_ != nullptr) return 0;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    temporaryPath_.clear();
    return error;
}

int ReplacingFile::writeAndReplace(std::span<const std::span<const std::uint8_t>> blocks) {
    int error = 0;
    for (const auto block : blocks) {
        if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) {
            error = errno;
            break;
        }
    }
    if (error == 0 && std::fflush(file_) != 0) error = errno;
    std::FILE* closing = file_;
    file_ = nullptr;
    if (std::fclose(closing) != 0 && error == 0) error = errno;
    if (error == 0) error = platform::replaceFile(temporaryPath_, finalPath_);
    if (error == 0) temporaryPath_.clear();
    return error;
}

}  // namespace vexa
