// SPDX-License-Identifier: BSD-2-Clause
#include "tool/bmp_band_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "tool/bmp_output.h"
#include "tool/convert.h"
#include "tool/failure_reason.h"
#include "tool/platform.h"

namespace vexa {

namespace {

// Bytes per chunk: a sixteenth of the image's rows, from 128 KiB to 1 MiB. A small image then has
// few pages to touch for the first time, which on a virtual machine costs 2 to 3 us each and is
// the one part of a run that does not grow with the image (a 1 megapixel run's 192 pages of a
// quarter-image chunk cost more than 12 writes of it), and a large one few system calls (chunks
// of 256 KiB cost 5% more processor time at 16 megapixels).
constexpr std::size_t kLeastChunkBytes = std::size_t{128} << 10;
constexpr std::size_t kMostChunkBytes = std::size_t{1} << 20;

std::size_t chunkBytes(std::size_t rowLength, int height) {
    const auto imageBytes = checkedProduct(rowLength, static_cast<std::size_t>(height));
    if (!imageBytes) return kMostChunkBytes;
    return std::clamp(*imageBytes / 16, kLeastChunkBytes, kMostChunkBytes);
}

}  // namespace

void BMPBandWriter::take(int width, int height, std::size_t firstRow, std::size_t rows,
                         std::span<const std::uint8_t> pixels) {
    if (conversionFailed_ || inPlaceLater_) return;
    const auto room = chunkRoom(width, height, rows);
    if (room.empty() || !bmpRowsOfBand(kernels_, type_, width, rows, pixels, room, bandLayout())) {
        conversionFailed_ = true;
        return;
    }
    chunkUsed_ += rows;
    chunkEnd_ = firstRow + rows;
}

std::span<std::uint8_t> BMPBandWriter::chunkRoom(int width, int height, std::size_t rows) {
    const std::size_t rowLength = paddedRowLength(width);
    if (chunkRows_ < rows) {
        const std::size_t chunkRows = std::max(
            rows,
            std::min(static_cast<std::size_t>(height), chunkBytes(rowLength, height) / rowLength));
        const auto size = checkedProduct(chunkRows, rowLength);
        if (!size) return {};
        chunk_ = allocateZeroed<std::uint8_t>(*size);
        if (!chunk_) return {};
        chunkRows_ = chunkRows;
    }
    if (chunkRows_ - chunkUsed_ < rows) flush(width, height);
    const std::size_t firstFree = chunkRows_ - chunkUsed_ - rows;
    return {chunk_.get() + firstFree * rowLength, rows * rowLength};
}

void BMPBandWriter::flush(int width, int height) {
    if (chunkUsed_ == 0) return;
    if (!started_) start(width, height);
    const std::size_t rowLength = paddedRowLength(width);
    if (open_ && writeError_ == 0) {
        // BMP rows run bottom-up: the chunk's last image row comes first in the file.
        const std::uint64_t rowsBelow = static_cast<std::uint64_t>(height) - chunkEnd_;
        writeError_ = output_.writeAt(
            kBMPHeaderSize + rowsBelow * rowLength,
            {chunk_.get() + (chunkRows_ - chunkUsed_) * rowLength, chunkUsed_ * rowLength});
    }
    chunkUsed_ = 0;
}

// What creating the output itself would refuse (a folder of that name, an existing file that may
// not be written) is refused here, before any temporary file, rather than found by the rename.
void BMPBandWriter::start(int width, int height) {
    started_ = true;
    int error = platform::createAccessError(outputPath_);
    if (error == 0) {
        const auto fallback = inPlaceNow_ ? ReplacingFile::Fallback::kOverwriteInPlace
                                          : ReplacingFile::Fallback::kNone;
        error = output_.create(outputPath_, fallback);
        if (error != 0 && !inPlaceNow_ && platform::isRegularFile(outputPath_)) {
            inPlaceLater_ = true;
            return;
        }
    }
    createError_ = error;
    open_ = error == 0;
    // A file given its final size takes its blocks at once instead of one by one as the writes
    // come; the file decides whether it may.
    const auto rows = checkedProduct(paddedRowLength(width), static_cast<std::size_t>(height));
    if (open_ && rows) output_.reserve(std::uint64_t{kBMPHeaderSize} + *rows);
}

void BMPBandWriter::prepareInPlacePass() {
    inPlaceLater_ = false;
    inPlaceNow_ = true;
    started_ = false;
    chunkUsed_ = 0;
}

void BMPBandWriter::endDecode(int width, int height) {
    if (!conversionFailed_) flush(width, height);
}

int BMPBandWriter::finish(int width, int height, std::string& reason) {
    if (conversionFailed_) {
        reason = conversionMemoryReason(width, height);
        return kPixelConversionFailed;
    }
    if (!open_) {
        std::printf("fopen error : %d\n", createError_);
        reason = cannotCreate(outputPath_, createError_);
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
    if (writeError_ == 0) writeError_ = output_.writeAt(0, header);
    if (writeError_ == 0) writeError_ = output_.replace();
    if (writeError_ != 0) {
        std::printf("write error : %d\n", writeError_);
        reason = cannotWrite(outputPath_, writeError_);
        return kWriteFailed;
    }
    return kConverted;
}

}  // namespace vexa
