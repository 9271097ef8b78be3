// SPDX-License-Identifier: BSD-2-Clause
#include "cli/input_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "tool/failure_reason.h"
#include "tool/platform.h"
#include "vexa/vexa.h"

namespace vexa::cli {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Standard input has no size to ask for: it is read in chunks and joined once at the end.
bool readStream(std::FILE* stream, ByteBuffer& bytes, std::string* reason) {
    std::vector<std::uint8_t> collected;
    std::array<std::uint8_t, 1 << 16> chunk;
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), stream)) > 0) {
        collected.insert(collected.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    }
    if (std::ferror(stream)) {
        *reason = cannotRead(errno);
        return false;
    }
    if (!bytes.allocate(collected.size())) {
        *reason = "out of memory: " + std::to_string(collected.size()) + " bytes of input";
        return false;
    }
    if (!collected.empty()) std::memcpy(bytes.data(), collected.data(), collected.size());
    return true;
}

}  // namespace

bool readWholeFile(const std::string& path, ByteBuffer& bytes, std::string* reason) {
    if (path == kStandardStream) {
        platform::setBinaryMode(stdin);
        return readStream(stdin, bytes, reason);
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        *reason = "is a directory (folders are read with -r)";
        return false;
    }
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *reason = cannotRead(errno);
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return readStream(file.get(), bytes, reason);  // a pipe or device
    if (size > SIZE_MAX || !bytes.reuse(static_cast<std::size_t>(size))) {
        *reason = "out of memory: " + std::to_string(size) + " bytes of input";
        return false;
    }
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        *reason = cannotRead(errno);
        return false;
    }
    bytes.shrink(got);  // the file shrank while it was read
    return true;
}

bool startsWithVexaMagic(const std::string& path) {
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return true;  // the conversion then reports why it cannot be read
    // The library judges a prefix: any answer but "not a Vexa file" means the magic is there.
    std::array<std::uint8_t, 64> start{};
    const std::size_t got = std::fread(start.data(), 1, start.size(), file.get());
    vexa_info info{};
    return vexa_probe(start.data(), got, &info) != VEXA_ERROR_NOT_VEXA;
}

}  // namespace vexa::cli
