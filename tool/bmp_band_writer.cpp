// SPDX-License-Identifier: BSD-2-Clause
#include "tool/bmp_band_writer.h"

#include <array>
#include <cstdio>

#include "tool/bmp_output.h"
#include "tool/convert.h"
#include "tool/platform.h"

namespace vexa {

void BMPBandWriter::take(int width, int height, std::size_t firstRow, std::size_t rows,
                         std::span<const std::uint8_t> pixels) {
    if (conversionFailed_ || inPlaceLater_) return;
    const auto bandRows = bmpRows(width, rows, pixels);
    if (bandRows.empty()) {
        conversionFailed_ = true;
        return;
    }
    if (!started_) start();
    if (!open_ || writeError_ != 0) return;
    // BMP rows run bottom-up: the band's last row comes first in the file.
    const std::uint64_t rowsBelow = static_cast<std::uint64_t>(height) - firstRow - rows;
    writeError_ = output_.writeAt(kBMPHeaderSize + rowsBelow * paddedRowLength(width), bandRows);
}

std::span<std::uint8_t> BMPBandWriter::bmpRows(int width, std::size_t rows,
                                               std::span<const std::uint8_t> pixels) {
    const auto size = checkedProduct(paddedRowLength(width), rows);
    if (!size) return {};
    if (*size > bandSize_) {
        band_ = allocateZeroed<std::uint8_t>(*size);
        bandSize_ = band_ ? *size : 0;
        if (!band_) return {};
    }
    const std::span<std::uint8_t> out(band_.get(), *size);
    if (!bmpRowsOfBand(kernels_, type_, width, rows, pixels, out)) return {};
    return out;
}

// What creating the output itself would refuse (a folder of that name, an existing file that may
// not be written) is refused here, before any temporary file, rather than found by the rename.
void BMPBandWriter::start() {
    started_ = true;
    int error = platform::createAccessError(outputPath_);
    if (error == 0) {
        const auto fallback =
            inPlaceNow_ ? ReplacingFile::Fallback::overwriteInPlace : ReplacingFile::Fallback::none;
        error = output_.create(outputPath_, fallback);
        if (error != 0 && !inPlaceNow_ && platform::isRegularFile(outputPath_)) {
            inPlaceLater_ = true;
            return;
        }
    }
    createError_ = error;
    open_ = error == 0;
}

void BMPBandWriter::prepareInPlacePass() {
    inPlaceLater_ = false;
    inPlaceNow_ = true;
    started_ = false;
}

int BMPBandWriter::finish(int width, int height) {
    if (conversionFailed_) return kPixelConversionFailed;
    if (!open_) {
        std::printf("fopen error : %d\n", createError_);
        return kOutputNotCreated;
    }
    std::array<std::uint8_t, kBMPHeaderSize> header{};
    const int headerResult = setBMPHeader(width, height, rowRemainder(width), header);
    if (headerResult < 0) {
        std::printf("setBMPHeader() error[%d]\n", headerResult);
        return kHeaderFailed;
    }
    if (writeError_ == 0) writeError_ = output_.writeAt(0, header);
    if (writeError_ == 0) writeError_ = output_.replace();
    if (writeError_ != 0) {
        std::printf("write error : %d\n", writeError_);
        return kWriteFailed;
    }
    return kConverted;
}

}  // namespace vexa
