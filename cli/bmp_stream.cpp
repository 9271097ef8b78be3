// SPDX-License-Identifier: BSD-2-Clause
#include "cli/bmp_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "cli/picture_decode.h"
#include "tool/bmp_output.h"
#include "tool/failure_reason.h"
#include "tool/platform.h"

namespace vexa::cli {
namespace {

// Bytes per chunk: one system call for a small picture, few for a large one, little memory.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

BGRRowKernel widenerFor(vexa_format stored) {
    const BGRRowKernels kernels = chosenBGRRowKernels();
    return stored == VEXA_FORMAT_18RGB ? kernels.from18RGB : kernels.fromRGB565;
}

}  // namespace

BmpStream::BmpStream(std::string path, const vexa_info& info, ByteBuffer& chunk)
    : path_(std::move(path)),
      width_(info.width),
      height_(info.height),
      rowLength_(bmpRowLength(info.width)),
      widen_(widenerFor(info.native_format)),
      chunk_(chunk) {
    const std::size_t rows =
        std::max<std::size_t>(1, std::min<std::size_t>(kChunkBytes / rowLength_, height_));
    std::size_t size = 0;
    if (checkedMultiply(rows, rowLength_, &size) && chunk_.reuse(size)) chunkRows_ = rows;
}

int BmpStream::takeBand(void* user, std::uint32_t firstRow, std::uint32_t rowCount,
                        const std::uint8_t* rows, std::size_t stride) {
    auto& stream = *static_cast<BmpStream*>(user);
    for (std::uint32_t k = 0; k < rowCount; ++k) {
        stream.takeRow(std::size_t{firstRow} + k, rows + k * stride);
    }
    return 0;
}

void BmpStream::takeRow(std::size_t row, const std::uint8_t* pixels) {
    if (chunkUsed_ == chunkRows_) flush();
    chunkUsed_ += 1;
    std::uint8_t* place = chunk_.data() + (chunkRows_ - chunkUsed_) * rowLength_;
    const std::size_t used = 3 * std::size_t{width_};
    widen_(pixels, width_, place);
    // The chunk's memory held other rows before: the padding is cleared row by row.
    std::memset(place + used, 0, rowLength_ - used);
    nextRow_ = row + 1;
}

void BmpStream::flush() {
    if (chunkUsed_ == 0) return;
    if (!started_) {
        started_ = true;
        // An existing output that may not be written is refused rather than replaced.
        error_ = platform::createAccessError(path_);
        if (error_ == 0) error_ = file_.create(path_);
    }
    if (error_ == 0) {
        // BMP rows run bottom-up: the chunk's last image row comes first in the file.
        const std::uint64_t rowsBelow = height_ - nextRow_;
        error_ = file_.writeAt(
            kBMPHeaderSize + rowsBelow * rowLength_,
            {chunk_.data() + (chunkRows_ - chunkUsed_) * rowLength_, chunkUsed_ * rowLength_});
    }
    chunkUsed_ = 0;
}

std::string BmpStream::finish() {
    flush();
    std::array<std::uint8_t, kBMPHeaderSize> header{};
    const int width = static_cast<int>(width_);
    setBMPHeader(width, static_cast<int>(height_), rowRemainder(width), header);
    if (error_ == 0) error_ = file_.writeAt(0, header);
    if (error_ == 0) error_ = file_.replace();
    return error_ == 0 ? "" : cannotWrite(path_, error_);
}

}  // namespace vexa::cli
