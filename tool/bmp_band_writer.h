// SPDX-License-Identifier: BSD-2-Clause
// The converter's output stages run band by band: each band of decoded rows is widened to RGB888,
// swapped to BGR, flipped and padded, and written to its place in the temporary file, which takes
// the final name once the whole image is decoded. A run that cannot create its output, or whose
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

    // Rows firstRow .. firstRow + rows - 1 of a width x height image, in the decoded layout of
    // the writer's type.
    void take(int width, int height, std::size_t firstRow, std::size_t rows,
              std::span<const std::uint8_t> pixels);

    // Whether the output can only be written over the existing file in place (a folder the
    // process may not write). That empties the file, so it waits for a decode known to succeed:
    // the caller decodes again after preparing for it.
    bool needsInPlacePass() const { return inPlaceLater_; }
    void prepareInPlacePass();

    // After a successful decode: the header, then the file moved into place. Prints the
    // failure's message and returns kConverted or the converter's result code.
    int finish(int width, int height);

  private:
    void start();
    // The BMP rows of a band, in a buffer kept from band to band; empty when memory runs out.
    std::span<std::uint8_t> bmpRows(int width, std::size_t rows,
                                    std::span<const std::uint8_t> pixels);

    std::string outputPath_;
    int type_;
    BGRRowKernels kernels_;
    OwnedBuffer<std::uint8_t> band_;
    std::size_t bandSize_ = 0;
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
