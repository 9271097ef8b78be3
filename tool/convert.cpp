// SPDX-License-Identifier: BSD-2-Clause
#include "tool/convert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "decoder/image_bands.h"
#include "decoder/image_header.h"
#include "tool/bmp_band_writer.h"
#include "tool/failure_reason.h"
#include "tool/platform.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

// Takes one conversion from the command line to the exit status. The input is loaded whole, then
// decoded band by band straight into a BMPBandWriter, which owns the output; endDecode has to
// follow a successful decode and come before finish. A failure to load ends the process at once
// through failLoad, while later failures travel back as a negative code and a reason for
// runConverter to print.
constexpr std::size_t kReplacedSuffixLength = 3;

constexpr const char* kReadFailed = "Fail to read the file";

[[noreturn]] void failLoad(const char* path, const char* message, const std::string& reason) {
    std::printf("%s", message);
    printFailure(path, reason);
    std::exit(kExitFailure);
}

// For a path that is_regular_file turned down; the last message is left for things such as pipes
// and devices.
std::string notAFileReason(const char* path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) return "cannot read: " + error.message();
    if (std::filesystem::is_directory(status)) return cannotRead(EISDIR);
    return "cannot read: not a regular file";
}

// Decodes into writer band by band; true when the decode succeeded.
bool decodeInto(std::span<const std::uint8_t> file, int type, BMPBandWriter& writer, int& width,
                int& height) {
    // width and height are captured by reference, so each band sees what the decode has stored in
    // them; copies would pass on the zeros that convertToBMP starts with.
    auto take = [&](std::size_t firstRow, std::size_t rows, std::span<const std::uint8_t> band) {
        writer.take(width, height, firstRow, rows, band);
    };
    return decodeImageBands(file, type, &width, &height, core::BandSink(take), writer.bandLayout());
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
    // size stays -1 when the seek fails, so the test below catches a failed seek and a failed
    // ftell alike.
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        // Saved before fclose, which may change errno.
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
    // A short read without a stream error means that the file ended before the size measured
    // above.
    if (read != loaded.size) {
        failLoad(path, kReadFailed,
                 error != 0 ? cannotRead(error) : "cannot read: the file shrank while it was read");
    }
    return loaded;
}

// "photo.vxi" becomes "photo.bmp". The three characters are cut whatever they are, and a shorter
// path would make the subtraction wrap around, which is why runConverter checks the length first.
std::string outputPathFor(const std::string& inputPath) {
    return inputPath.substr(0, inputPath.size() - kReplacedSuffixLength) + "bmp";
}

int convertToBMP(const char* path, std::string& reason) {
    const LoadedFile input = loadFile(path);
    const int type = getImageType(input.span());
    BMPBandWriter writer(outputPathFor(path), type);
    int width = 0;
    int height = 0;
    if (!decodeInto(input.span(), type, writer, width, height)) {
        // The writer is dropped without finish here, so the decode failure is the one reported,
        // whatever happened to the output.
        reason = decodeFailureReason(input.span());
        return kDecodeFailed;
    }
    writer.endDecode(width, height);
    if (writer.needsInPlacePass()) {
        writer.prepareInPlacePass();
        decodeInto(input.span(), type, writer, width, height);
        writer.endDecode(width, height);
    }
    return writer.finish(width, height, reason);
}

int runConverter(int argc, char** argv) {
    // Has to come before any output is written: with the signal ignored, a write past the file
    // size limit fails with an error code and doesn't kill the process.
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
    // The failure codes are all negative and kConverted is 0.
    if (result < 0) {
        std::printf("ERROR : %d\n", result);
        printFailure(argv[1], reason);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace vexa
