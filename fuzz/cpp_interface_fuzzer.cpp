// SPDX-License-Identifier: BSD-2-Clause
// The C++ functions of <vexa/decoder.h> on the same bytes, checked against each other and
// against the header read straight from the bytes: the probes of both families; each family's
// buffer decoder against its caller-buffer decoder (the 18-bit words, rotated and packed here,
// against the family's packed path); the type dispatch against the family entries; the last-error
// values after each header refusal; the versions. The lossy coefficient readers get the same
// bytes as a bitstream: the block loop's reader, the list reader and a walk of the code tree a
// bit at a time read the same pairs and leave the bit reader in the same place. The C interface
// of <vexa/vexa.h> has a target of its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "decoder/image_header.h"
#include "decoder/lossy16/lossy_bitstream.h"
#include "decoder/lossy16/lossy_context.h"
#include "fuzz/fuzz_check.h"
#include "tests/decoder/lossy16/lossy_test_support.h"
#include "vexa/decoder.h"

namespace vexa {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Pixel buffers for decodes that the library did not size first stay this small.
constexpr std::size_t kSmallPixelCount = std::size_t{1} << 16;
constexpr int kUntouched = 0x5EED;

// The header as its bytes give it, read here without the library.
struct RawHeader {
    bool probed = false;  // magic and sizes present
    bool magic = false;
    int width = 0;
    int height = 0;
    int version = -1;  // -1: byte 11 missing

    std::size_t pixels() const {
        return width > 0 && height > 0
                   ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                   : 0;
    }
};

RawHeader rawHeader(Bytes file) {
    RawHeader header;
    header.magic = file.size() >= 4 && std::memcmp(file.data(), "VXIM", 4) == 0;
    if (header.magic && file.size() >= 8) {
        header.probed = true;
        header.width = static_cast<std::int16_t>(file[4] | file[5] << 8);
        header.height = static_cast<std::int16_t>(file[6] | file[7] << 8);
    }
    if (file.size() >= 12) header.version = file[11];
    return header;
}

// The last error a header refusal leaves, given the one before: wrong magic, wrong version and
// a size of zero or below are recorded; a file too short for its header changes nothing.
int expectedLastError(const RawHeader& header, std::size_t fileSize, std::size_t headerSize,
                      int version, int before) {
    if (!header.magic) return kErrorWrongMagic;
    if (fileSize < headerSize) return before;
    if (header.version != version) return kErrorWrongVersion;
    if (header.width <= 0 || header.height <= 0) return kErrorBadSize;
    return before;
}

void checkProbes(Bytes file, const RawHeader& header) {
    int width16 = kUntouched;
    int height16 = kUntouched;
    int width18 = kUntouched;
    int height18 = kUntouched;
    const int probe16 = getHeaderInfo16(file, &width16, &height16);
    const int probe18 = getHeaderInfo18(file, &width18, &height18);
    VEXA_FUZZ_CHECK(probe16 == (header.probed ? 0 : -1));
    VEXA_FUZZ_CHECK(probe18 == probe16);
    VEXA_FUZZ_CHECK(width16 == (header.probed ? header.width : kUntouched));
    VEXA_FUZZ_CHECK(height16 == (header.probed ? header.height : kUntouched));
    VEXA_FUZZ_CHECK(width18 == width16 && height18 == height16);
}

void checkVersions() {
    int version16 = 0;
    int version18 = 0;
    VEXA_FUZZ_CHECK(getVersion16(&version16) == 0 && version16 == 101);
    VEXA_FUZZ_CHECK(getVersion18(&version18) == 0 && version18 == 10);
}

// decode16BitImage against decodeBitstream16 into buffers of the exact size, one pixel short and
// none at all; the last error after the header checks. Returns what decode16BitImage gave.
OwnedBuffer<std::uint8_t> checkFamily16(Bytes file, const RawHeader& header) {
    const int before = getLastError16();
    VEXA_FUZZ_CHECK(decodeBitstream16(file, {}) == -1);
    VEXA_FUZZ_CHECK(getLastError16() == expectedLastError(header, file.size(), 16, 0x65, before));

    int width = 0;
    int height = 0;
    OwnedBuffer<std::uint8_t> image = decode16BitImage(file, &width, &height);
    const std::size_t pixels = header.pixels();
    if (image) {
        VEXA_FUZZ_CHECK(width == header.width && height == header.height && pixels > 0);
    }
    if (!image && pixels > kSmallPixelCount) return image;
    if (pixels == 0) return image;
    std::vector<std::uint16_t> values(pixels);
    const int result = decodeBitstream16(file, values);
    VEXA_FUZZ_CHECK((result > 0) == (image != nullptr));
    if (!image) return image;
    VEXA_FUZZ_CHECK(std::memcmp(values.data(), image.get(), 2 * pixels) == 0);
    std::vector<std::uint16_t> short1(pixels - 1);
    VEXA_FUZZ_CHECK(decodeBitstream16(file, short1) == -1);
    return image;
}

// The same for the 18-bit family. decodeBitstream18 gives rotated words; their 18RGB bytes are
// bits 15..8, bits 7..0 and bits 23..16, which decode18BitImage must give by its own path.
OwnedBuffer<std::uint8_t> checkFamily18(Bytes file, const RawHeader& header) {
    const int before = getLastError18();
    VEXA_FUZZ_CHECK(decodeBitstream18(file, {}) == -1);
    VEXA_FUZZ_CHECK(getLastError18() == expectedLastError(header, file.size(), 12, 0x0A, before));

    int width = 0;
    int height = 0;
    OwnedBuffer<std::uint8_t> image = decode18BitImage(file, &width, &height);
    const std::size_t pixels = header.pixels();
    if (image) {
        VEXA_FUZZ_CHECK(width == header.width && height == header.height && pixels > 0);
    }
    if (!image && pixels > kSmallPixelCount) return image;
    if (pixels == 0) return image;
    std::vector<std::uint32_t> words(pixels);
    const int result = decodeBitstream18(file, words);
    VEXA_FUZZ_CHECK((result == 0) == (image != nullptr));
    if (!image) {
        VEXA_FUZZ_CHECK(result == -1);
        return image;
    }
    for (std::size_t k = 0; k < pixels; ++k) {
        const std::uint32_t word = words[k];
        VEXA_FUZZ_CHECK(image[3 * k] == static_cast<std::uint8_t>(word >> 8));
        VEXA_FUZZ_CHECK(image[3 * k + 1] == static_cast<std::uint8_t>(word));
        VEXA_FUZZ_CHECK(image[3 * k + 2] == static_cast<std::uint8_t>(word >> 16));
    }
    std::vector<std::uint32_t> short1(pixels - 1);
    VEXA_FUZZ_CHECK(decodeBitstream18(file, short1) == -1);
    return image;
}

// decodeImage picks the family by the type byte and gives exactly that family's result.
void checkDispatch(Bytes file, const RawHeader& header, const OwnedBuffer<std::uint8_t>& image16,
                   const OwnedBuffer<std::uint8_t>& image18) {
    const int type = getImageType(file);
    VEXA_FUZZ_CHECK(type == (file.size() > 8 ? file[8] : -1));
    int width = 0;
    int height = 0;
    const OwnedBuffer<std::uint8_t> image = decodeImage(file, type, &width, &height);
    const OwnedBuffer<std::uint8_t>& expected = type == kType16Bit   ? image16
                                                : type == kType18Bit ? image18
                                                                     : image;
    if (type != kType16Bit && type != kType18Bit) {
        VEXA_FUZZ_CHECK(image == nullptr);
        return;
    }
    VEXA_FUZZ_CHECK((image != nullptr) == (expected != nullptr));
    if (!image) return;
    const std::size_t size = decodedImageSize(type, width, height);
    VEXA_FUZZ_CHECK(size == header.pixels() * (type == kType16Bit ? 2 : 3));
    VEXA_FUZZ_CHECK(std::memcmp(image.get(), expected.get(), size) == 0);
}

bool sameReaderState(const LossyBitReader& a, const test::FormatBitReader& b) {
    return a.bitCount() == b.bitCount() && a.bytesLoaded() == b.bytesLoaded() &&
           a.consumedBytes() == b.consumedBytes();
}

// The bytes after a 16-bit header as a lossy bitstream at the header's qp (modulo 52).
void checkCoefficientReaders(Bytes file) {
    if (file.size() <= 16) return;
    const std::int32_t qp = file[10] % (kMaxQp + 1);
    const std::optional<LossyContext> context = makeLossyContext(1, 1, qp);
    VEXA_FUZZ_CHECK(context.has_value());
    const ShiftedScales scales = shiftedScales(*context);
    const std::int32_t escapeWidth = escapeWidthTable[static_cast<std::size_t>(qp)];
    const Bytes stream = file.subspan(16);
    test::FormatBitReader walked{stream};
    LossyBitReader listed{stream};
    LossyBitReader placedReader{stream};
    PlacedCoefficients placed;
    while (walked.consumedWithinInput()) {
        const CoefficientList expected = test::walkCoefficientList(walked, escapeWidth);
        CoefficientList read;
        readCoefficientList(listed, escapeWidth, read);
        for (std::size_t i = 0; i < kCoefficientPairs && expected.levels[i] != 0; ++i) {
            VEXA_FUZZ_CHECK(read.levels[i] == expected.levels[i]);
            VEXA_FUZZ_CHECK(read.runs[i] == expected.runs[i]);
        }
        VEXA_FUZZ_CHECK(sameReaderState(listed, walked));

        PlacedCoefficients placedExpected;
        const bool fitsExpected =
            read.levels[0] == 0 || placeCoefficients(read, placedExpected, *context);
        bool fits = true;
        readPlacedCoefficientList(placedReader, escapeWidth, scales, placed, fits);
        VEXA_FUZZ_CHECK(fits == fitsExpected);
        VEXA_FUZZ_CHECK(sameReaderState(placedReader, walked));
        if (fits && read.levels[0] != 0) {
            VEXA_FUZZ_CHECK(placed.entries == placedExpected.entries);
            VEXA_FUZZ_CHECK(placed.block == placedExpected.block);
        }
    }
}

}  // namespace
}  // namespace vexa

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexa;
    const Bytes file(data, size);
    const RawHeader header = rawHeader(file);
    checkVersions();
    checkProbes(file, header);
    const OwnedBuffer<std::uint8_t> image16 = checkFamily16(file, header);
    const OwnedBuffer<std::uint8_t> image18 = checkFamily18(file, header);
    checkDispatch(file, header, image16, image18);
    checkCoefficientReaders(file);
    return 0;
}
