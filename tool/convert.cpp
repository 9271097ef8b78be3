// SPDX-License-Identifier: BSD-2-Clause
#include "tool/convert.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "decoder/image_header.h"
#include "tool/bmp_chain.h"
#include "tool/bmp_output.h"
#include "tool/platform.h"
#include "tool/replacing_file.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

constexpr std::size_t kReplacedSuffixLength = 3;

[[noreturn]] void failLoad(const char* message) {
    std::printf("%s", message);
    std::exit(kExitFailure);
}

int writeBMP(const std::string& outputPath, int width, int height,
             std::span<const std::uint8_t> rows) {
    // What creating the output itself would refuse (a folder of that name, an existing file that
    // may not be written) is refused here, before any temporary file, rather than found by the
    // rename. A folder the process may not write still lets it write an existing output in place.
    int error = platform::createAccessError(outputPath);
    ReplacingFile output;
    if (error == 0) error = output.create(outputPath, ReplacingFile::Fallback::kOverwriteInPlace);
    if (error != 0) {
        std::printf("fopen error : %d\n", error);
        return kOutputNotCreated;
    }
    std::array<std::uint8_t, kBMPHeaderSize> header{};
    const int headerResult = setBMPHeader(width, height, rowRemainder(width), header);
    if (headerResult < 0) {
        std::printf("setBMPHeader() error[%d]\n", headerResult);
        return kHeaderFailed;
    }
    const std::array<std::span<const std::uint8_t>, 2> blocks = {std::span(header), rows};
    error = output.writeAndReplace(blocks);
    if (error != 0) {
        std::printf("write error : %d\n", error);
        return kWriteFailed;
    }
    return kConverted;
}

}  // namespace

LoadedFile loadFile(const char* path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) failLoad("Fail to read the file");
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) failLoad("Fail to read the file");
    LoadedFile loaded;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        failLoad("Fail to read the file");
    }
    loaded.size = static_cast<std::size_t>(size);
    loaded.bytes = allocateZeroed<std::uint8_t>(loaded.size);
    if (!loaded.bytes) {
        std::fclose(file);
        failLoad("malloc error!\n");
    }
    const std::size_t read = std::fread(loaded.bytes.get(), 1, loaded.size, file);
    std::fclose(file);
    if (read != loaded.size) failLoad("Fail to read the file");
    return loaded;
}

std::string outputPathFor(const std::string& inputPath) {
    return inputPath.substr(0, inputPath.size() - kReplacedSuffixLength) + "bmp";
}

int convertToBMP(const char* path) {
    const LoadedFile input = loadFile(path);
    const ConvertedFile converted = convertToBMPRows(input.span());
    if (converted.result != kConverted) return converted.result;
    const int width = converted.decoded.width;
    const int height = converted.decoded.height;
    const std::size_t rowsSize = paddedRowLength(width) * static_cast<std::size_t>(height);
    return writeBMP(outputPathFor(path), width, height, {converted.rows.get(), rowsSize});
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
    const int result = convertToBMP(argv[1]);
    if (result < 0) {
        std::printf("ERROR : %d\n", result);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace vexa
