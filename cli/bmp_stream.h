// SPDX-License-Identifier: BSD-2-Clause
// A BMP written band by band as the decoder finishes its rows, so that no worker holds a whole
// picture: each row of stored pixels (RGB565 or 18RGB) is widened to BGR by the converter's row
// kernels into its flipped place in a chunk of about a megabyte, padded, and each full chunk is
// written to its place in a file beside the output, which takes the output's name only once the
// picture is complete. The file is created when the first chunk is full or the picture ends, so a
// picture that fails early touches nothing; a failure to create or write the file is kept until
// the decode ends, because a decode failure is the one reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/byte_buffer.h"
#include "tool/bgr_rows.h"
#include "tool/replacing_file.h"
#include "vexa/vexa.h"

namespace vexa::cli {

class BmpStream {
  public:
    // chunk: the worker's chunk memory, reused from picture to picture.
    BmpStream(std::string path, const vexa_info& info, ByteBuffer& chunk);

    // False when no memory is left for the chunk.
    bool ready() const { return chunkRows_ != 0; }

    // A vexa_band_callback for rows in the picture's native format; user is the stream. Always goes
    // on: a failed write is reported once the decode has ended.
    static int takeBand(void* user, std::uint32_t firstRow, std::uint32_t rowCount,
                        const std::uint8_t* rows, std::size_t stride);

    // After a decode whose rows are kept: the last rows, the header, then the file moved into
    // place. "" or the reason. A stream not finished leaves nothing behind.
    std::string finish();

  private:
    void takeRow(std::size_t row, const std::uint8_t* pixels);
    // Writes the chunk's rows to their place, creating the file first.
    void flush();

    std::string path_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::size_t rowLength_;
    BGRRowKernel widen_;
    ByteBuffer& chunk_;
    // The chunk holds rows bottom-up like the file, so it fills from its end.
    std::size_t chunkRows_ = 0;  // capacity
    std::size_t chunkUsed_ = 0;  // rows filled, at the chunk's end
    std::size_t nextRow_ = 0;    // the image row after the last row taken
    ReplacingFile file_;
    bool started_ = false;  // creating the file was tried
    int error_ = 0;         // errno of the failed creation or first failed write
};

}  // namespace vexa::cli
