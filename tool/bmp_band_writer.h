// SPDX-License-Identifier: BSD-2-Clause
// The converter's output stages run band by band: each band of decoded rows is widened to RGB888,
// swapped to BGR, flipped and padded into a chunk of 128 KiB to 1 MiB, and each full chunk is
// written to its place in the temporary file, which takes the final name once the whole image is
// decoded. A run that cannot create its output, or whose
// output stages fail, goes on taking bands into no output, so that a decode failure found later
// is still the one reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "decoder/memory.h"
#include "tool/bgr_rows.h"
#include "tool/replacing_file.h"

namespace vexa {

class BMPBandWriter {
  public:
    BMPBandWriter(std::string outputPath, int type)
        : outputPath_(std::move(outputPath)), type_(type), kernels_(chosenBGRRowKernels()) {}

    // The layout in which the writer takes its type's bands.
    BandLayout bandLayout() const { return bandLayoutFor(kernels_, type_); }

    // Rows firstRow .. firstRow + rows - 1 of a width x height image, in the writer's layout.
    void take(int width, int height, std::size_t firstRow, std::size_t rows,
              std::span<const std::uint8_t> pixels);

    // After a decode that succeeded: writes the rows still in the chunk, creating the output
    // first if no chunk was full before.
    void endDecode(int width, int height);

    // After endDecode: whether the output can only be written over the existing file in place (a
    // folder the process may not write). That empties the file, so it waits for a decode known to
    // succeed: the caller decodes again after preparing for it, and ends that decode too.
    bool needsInPlacePass() const { return inPlaceLater_; }
    void prepareInPlacePass();

    // After endDecode: the header, then the file moved into place. Prints the failure's message,
    // sets reason to why it failed, and returns kConverted or the converter's result code.
    int finish(int width, int height, std::string& reason);

  private:
    void start(int width, int height);
    // Room for rows more BMP rows in the chunk, writing it out first when it is full; empty when
    // memory runs out.
    std::span<std::uint8_t> chunkRoom(int width, int height, std::size_t rows);
    // Writes the chunk's rows to their place, creating the output first.
    void flush(int width, int height);

    std::string outputPath_;
    int type_;
    BGRRowKernels kernels_;
    // The chunk holds BMP rows bottom-up like the file: each band goes in before the one above
    // it, so the chunk fills from its end and its rows lie together in the file.
    OwnedBuffer<std::uint8_t> chunk_;
    std::size_t chunkRows_ = 0;  // capacity
    std::size_t chunkUsed_ = 0;  // rows filled, at the chunk's end
    std::size_t chunkEnd_ = 0;   // the image row after the last row filled
    ReplacingFile output_;
    bool started_ = false;       // creating the output was tried
    bool open_ = false;          // the output takes bands
    bool inPlaceLater_ = false;  // the output can only be written in place, by a second decode
    bool inPlaceNow_ = false;    // this is that decode
    bool conversionFailed_ = false;
    int createError_ = 0;  // errno of the failed creation
    int writeError_ = 0;   // errno of the first failed write
};

}  // namespace vexa
