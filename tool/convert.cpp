// SPDX-License-Identifier: BSD-2-Clause
#include "tool/convert.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "decoder/image_header.h"
#include "tool/bmp_chain.h"
#include "tool/bmp_output.h"
#include "tool/failure_reason.h"
#include "tool/platform.h"
#include "tool/replacing_file.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

constexpr std::size_t kReplacedSuffixLength = 3;

constexpr const char* kReadFailed = "Fail to read the file";

[[noreturn]] void failLoad(const char* path, const char* message, const std::string& reason) {
    std::printf("%s", message);
    printFailure(path, reason);
    std::exit(kExitFailure);
}

std::string notAFileReason(const char* path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) return "cannot read: " + error.message();
    if (std::filesystem::is_directory(status)) return cannotRead(EISDIR);
    return "cannot read: not a regular file";
}

int writeBMP(const std::string& outputPath, int width, int height,
             std::span<const std::uint8_t> rows, std::string& reason) {
    // What creating the output itself would refuse (a folder of that name, an existing file that
    // may not be written) is refused here, before any temporary file, rather than found by the
    // rename. A folder the process may not write still lets it write an existing output in place.
    int error = platform::createAccessError(outputPath);
    ReplacingFile output;
    if (error == 0) error = output.create(outputPath, ReplacingFile::Fallback::kOverwriteInPlace);
    if (error != 0) {
        std::printf("fopen error : %d\n", error);
        reason = cannotCreate(outputPath, error);
        return kOutputNotCreated;
    }
    std::array<std::uint8_t, kBMPHeaderSize> header{};
    const int headerResult = setBMPHeader(width, height, rowRemainder(width), header);
    if (headerResult < 0) {
        std::printf("setBMPHeader() error[%d]\n", headerResult);
        reason = "no BMP header for a " + std::to_string(width) + " x " + std::to_string(height) +
                 " image";
        return kHeaderFailed;
    }
    const std::array<std::span<const std::uint8_t>, 2> blocks = {std::span(header), rows};
    error = output.writeAndReplace(blocks);
    if (error != 0) {
        std::printf("write error : %d\n", error);
        reason = cannotWrite(outputPath, error);
        return kWriteFailed;
    }
    return kConverted;
}

}  // namespace

LoadedFile loadFile(const char* path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        failLoad(path, kReadFailed, notAFileReason(path));
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) failLoad(path, kReadFailed, cannotRead(errno));
    LoadedFile loaded;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        const int error = errno;
        std::fclose(file);
        failLoad(path, kReadFailed, cannotRead(error));
    }
    loaded.size = static_cast<std::size_t>(size);
    loaded.bytes = allocateZeroed<std::uint8_t>(loaded.size);
    if (!loaded.bytes) {
        std::fclose(file);
        failLoad(path, "malloc error!\n",
                 "out of memory: " + std::to_string(loaded.size) + " bytes of input");
    }
    const std::size_t read = std::fread(loaded.bytes.get(), 1, loaded.size, file);
    const int error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (read != loaded.size) {
        failLoad(path, kReadFailed,
                 error != 0 ? cannotRead(error) : "cannot read: the file shrank while it was read");
    }
    return loaded;
}

std::string outputPathFor(const std::string& inputPath) {
    return inputPath.substr(0, inputPath.size() - kReplacedSuffixLength) + "bmp";
}

int convertToBMP(const char* path, std::string& reason) {
    const LoadedFile input = loadFile(path);
    const ConvertedFile converted = convertToBMPRows(input.span());
    const int width = converted.decoded.width;
    const int height = converted.decoded.height;
    if (converted.result == kDecodeFailed) reason = decodeFailureReason(input.span());
    if (converted.result == kPixelConversionFailed) reason = conversionMemoryReason(width, height);
    if (converted.result != kConverted) return converted.result;
    const std::size_t rowsSize = paddedRowLength(width) * static_cast<std::size_t>(height);
    return writeBMP(outputPathFor(path), width, height, {converted.rows.get(), rowsSize}, reason);
}

int runConverter(int argc, char** argv) {
    setLargeBufferHook(&platform::adviseLargePages);
    platform::reportFileSizeLimitAsWriteError();
    if (argc != 2) {
        std::printf("ERROR : need 2 parameters\n");
        std::printf("        It should be VexaToBmp filepath\n");
        return kExitUsage;
    }
    if (std::strlen(argv[1]) < kReplacedSuffixLength) {
        std::printf("ERROR : filepath needs at least 3 characters\n");
        return kExitUsage;
    }
    std::string reason;
    const int result = convertToBMP(argv[1], reason);
    if (result < 0) {
        std::printf("ERROR : %d\n", result);
        printFailure(argv[1], reason);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace vexa
