// SPDX-License-Identifier: BSD-2-Clause
// The whole decoding path from raw bytes: type dispatch, every family and coding, the widening to
// RGB888, the red/blue swap and the BMP rows. Beyond "no crash", it checks what must hold for any
// file that decodes: the same bytes decode the same way again, bytes after the stream change
// nothing, the lossy byte count and the last escape are exactly where truncation starts to fail,
// widening keeps every decoded bit, and the BMP rows are the pixels bottom-up with zero padding.
// The band decode that the converter streams from agrees with the whole decode, in either layout
// of its bands, and the one-pass band stage with the stages run one after another.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "decoder/image_bands.h"
#include "decoder/image_header.h"
#include "fuzz/fuzz_check.h"
#include "tool/bgr_rows.h"
#include "tool/bmp_chain.h"
#include "tool/bmp_output.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

using Bytes = std::vector<std::uint8_t>;

using Decoded = DecodedFile;

Decoded decode(std::span<const std::uint8_t> file) {
    return decodeFile(file);
}

bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    return size == 0 || std::memcmp(a, b, size) == 0;
}

// Exactly a prefix of the file, in its own allocation, so that a read past its end is caught.
Bytes prefix(std::span<const std::uint8_t> file, std::size_t length) {
    return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)};
}

// The decoder's results say how much of the file a 16-bit image uses: the lossy byte count, and
// the end of the escape stream when there are escapes. Cutting one byte off there must fail, and
// the lossy image must decode the same from exactly its counted bytes.
void checkTruncationPoints16(std::span<const std::uint8_t> file, const Decoded& decoded,
                             std::size_t pixelCount) {
    const ImageHeader header = readImageHeader(file);
    std::vector<std::uint16_t> out(pixelCount);
    const int result = decodeBitstream16(file, out);
    VEXA_FUZZ_CHECK(result > 0);
    VEXA_FUZZ_CHECK(sameBytes(reinterpret_cast<const std::uint8_t*>(out.data()),
                              decoded.pixels.get(), pixelCount * 2));
    const auto end = static_cast<std::size_t>(result);
    if (header.lossyFlag != 0) {
        VEXA_FUZZ_CHECK(end > kHeaderSize16 && end <= file.size());
        std::vector<std::uint16_t> again(pixelCount);
        VEXA_FUZZ_CHECK(decodeBitstream16(prefix(file, end), again) == result);
        VEXA_FUZZ_CHECK(again == out);
        std::fill(again.begin(), again.end(), 0);
        VEXA_FUZZ_CHECK(decodeBitstream16(prefix(file, end - 1), again) == -1);
    } else if (end > header.escapeOffset) {
        VEXA_FUZZ_CHECK(end <= file.size());
        std::vector<std::uint16_t> zeroed(pixelCount);
        VEXA_FUZZ_CHECK(decodeBitstream16(prefix(file, end - 1), zeroed) == -1);
    }
}

// Succeeds exactly when decodeImage does, with the same sizes; bands come top-down without gaps
// and together hold decodeImage's bytes.
void checkBands(std::span<const std::uint8_t> file, const Decoded& whole) {
    int width = 0;
    int height = 0;
    Bytes joined;
    std::size_t nextRow = 0;
    bool inOrder = true;
    auto take = [&](std::size_t firstRow, std::size_t rows, std::span<const std::uint8_t> band) {
        inOrder = inOrder && firstRow == nextRow && rows > 0;
        nextRow = firstRow + rows;
        joined.insert(joined.end(), band.begin(), band.end());
    };
    const bool decoded =
        decodeImageBands(file, getImageType(file), &width, &height, core::BandSink(take));
    VEXA_FUZZ_CHECK(decoded == (whole.pixels != nullptr));
    VEXA_FUZZ_CHECK(inOrder);
    if (!decoded) return;
    VEXA_FUZZ_CHECK(width == whole.width && height == whole.height);
    VEXA_FUZZ_CHECK(nextRow == static_cast<std::size_t>(height));
    VEXA_FUZZ_CHECK(joined.size() == whole.bytes().size());
    VEXA_FUZZ_CHECK(sameBytes(joined.data(), whole.bytes().data(), joined.size()));
}

// The converter's bands, in the layout its row kernels take (18-bit pixel words where a one-pass
// kernel widens them), give the BMP rows of the whole decode's rows.
void checkConverterBands(std::span<const std::uint8_t> file, const Decoded& whole) {
    const int type = getImageType(file);
    const BGRRowKernels kernels = chosenBGRRowKernels();
    const BandLayout layout = bandLayoutFor(kernels, type);
    const std::size_t wholeRow = decodedImageSize(type, whole.width, 1);
    const std::size_t rowLength = paddedRowLength(whole.width);
    int width = 0;
    int height = 0;
    bool same = true;
    auto take = [&](std::size_t firstRow, std::size_t rows, std::span<const std::uint8_t> band) {
        Bytes ours(rowLength * rows);
        Bytes theirs(rowLength * rows);
        same = same && bmpRowsOfBand(kernels, type, width, rows, band, ours, layout) &&
               bmpRowsOfBand(kernels, type, width, rows,
                             whole.bytes().subspan(firstRow * wholeRow, rows * wholeRow), theirs) &&
               ours == theirs;
    };
    const bool decoded =
        decodeImageBands(file, type, &width, &height, core::BandSink(take), layout);
    VEXA_FUZZ_CHECK(decoded);
    VEXA_FUZZ_CHECK(same);
}

// Widening leaves the new low bits 0, so truncating each channel gives back the decoded value.
void checkWidening(int type, std::span<const std::uint8_t> decoded,
                   std::span<const std::uint8_t> rgb) {
    const std::size_t pixels = rgb.size() / 3;
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned r = rgb[3 * i];
        const unsigned g = rgb[3 * i + 1];
        const unsigned b = rgb[3 * i + 2];
        if (type == kType16Bit) {
            const unsigned value = decoded[2 * i] | decoded[2 * i + 1] << 8;
            VEXA_FUZZ_CHECK(((r >> 3) << 11 | (g >> 2) << 5 | b >> 3) == value);
            VEXA_FUZZ_CHECK((r & 7) == 0 && (g & 3) == 0 && (b & 7) == 0);
        } else {
            // 18RGB: red and green's top two bits in byte 0, green's low four and blue's top four
            // in byte 1, blue's low two in bits 1..0 of byte 2.
            const unsigned value =
                decoded[3 * i] << 10 | decoded[3 * i + 1] << 2 | (decoded[3 * i + 2] & 3);
            VEXA_FUZZ_CHECK(((r >> 2) << 12 | (g >> 2) << 6 | b >> 2) == value);
            VEXA_FUZZ_CHECK((r & 3) == 0 && (g & 3) == 0 && (b & 3) == 0);
        }
    }
}

void checkOutputStage(int type, const Decoded& decoded, std::size_t pixelCount) {
    const int width = decoded.width;
    const int height = decoded.height;
    const auto rgb = widenToRGB888(decoded);
    VEXA_FUZZ_CHECK(rgb != nullptr);
    const std::span<std::uint8_t> rgbSpan(rgb.get(), pixelCount * 3);
    checkWidening(type, decoded.bytes(), rgbSpan);

    const Bytes unswapped(rgbSpan.begin(), rgbSpan.end());
    const auto rows = bmpRowsOf(width, height, rgbSpan);
    VEXA_FUZZ_CHECK(rows != nullptr);
    const std::size_t rowLength = paddedRowLength(width);
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    Bytes oneBand(rowLength * h);
    VEXA_FUZZ_CHECK(bmpRowsOfBand(chosenBGRRowKernels(), type, width, h, decoded.bytes(), oneBand));
    VEXA_FUZZ_CHECK(sameBytes(oneBand.data(), rows.get(), oneBand.size()));
    VEXA_FUZZ_CHECK(rowLength % 4 == 0 && rowLength >= 3 * w && rowLength < 3 * w + 4);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = rows.get() + (h - 1 - y) * rowLength;
        const std::uint8_t* source = unswapped.data() + y * 3 * w;
        for (std::size_t x = 0; x < w; ++x) {
            VEXA_FUZZ_CHECK(row[3 * x] == source[3 * x + 2]);
            VEXA_FUZZ_CHECK(row[3 * x + 1] == source[3 * x + 1]);
            VEXA_FUZZ_CHECK(row[3 * x + 2] == source[3 * x]);
        }
        for (std::size_t p = 3 * w; p < rowLength; ++p) VEXA_FUZZ_CHECK(row[p] == 0);
    }

    std::array<std::uint8_t, kBMPHeaderSize> header{};
    VEXA_FUZZ_CHECK(setBMPHeader(width, height, rowRemainder(width), header) == 0);
    const std::uint32_t fileSize =
        header[2] | header[3] << 8 | header[4] << 16 | static_cast<std::uint32_t>(header[5]) << 24;
    VEXA_FUZZ_CHECK(fileSize == kBMPHeaderSize + rowLength * h);
}

}  // namespace
}  // namespace vexa

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexa;
    const std::span<const std::uint8_t> file(data, size);
    const Decoded first = decode(file);
    const Decoded second = decode(file);
    VEXA_FUZZ_CHECK((first.pixels == nullptr) == (second.pixels == nullptr));
    checkBands(file, first);
    if (!first.pixels) return 0;

    const int type = getImageType(file);
    VEXA_FUZZ_CHECK(type == kType16Bit || type == kType18Bit);
    VEXA_FUZZ_CHECK(first.width > 0 && first.height > 0);
    VEXA_FUZZ_CHECK(second.width == first.width && second.height == first.height);
    const std::size_t pixelCount =
        static_cast<std::size_t>(first.width) * static_cast<std::size_t>(first.height);
    const std::size_t decodedSize = decodedImageSize(type, first.width, first.height);
    VEXA_FUZZ_CHECK(sameBytes(first.pixels.get(), second.pixels.get(), decodedSize));

    // Bytes after the stream are never used: readers that fetch ahead see other values there.
    Bytes longer(file.begin(), file.end());
    longer.insert(longer.end(), 8, 0xA5);
    const Decoded extended = decode(longer);
    VEXA_FUZZ_CHECK(extended.pixels != nullptr);
    VEXA_FUZZ_CHECK(sameBytes(first.pixels.get(), extended.pixels.get(), decodedSize));

    if (type == kType16Bit) checkTruncationPoints16(file, first, pixelCount);
    checkOutputStage(type, first, pixelCount);
    checkConverterBands(file, first);
    return 0;
}
