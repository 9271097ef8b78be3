// SPDX-License-Identifier: BSD-2-Clause
// The encoder's BMP reader on any bytes. Beyond "no crash": a refusal says why; an accepted file
// gives an image of positive sizes whose pixels fit in the file; reading is repeatable; and the
// BMP file the converter would write for that image reads back as the same pixels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoder/image_reader.h"
#include "fuzz/fuzz_check.h"
#include "tool/bmp_output.h"

namespace vexa {
namespace {

// What the converter writes for these pixels: header, then rows bottom-up, padded.
std::vector<std::uint8_t> writtenByTheConverter(const RgbImage& image) {
    std::vector<std::uint8_t> bgr = image.rgb;
    swapRedBlue(image.width, image.height, bgr);
    const auto rows = flipAndPadRows(image.width, image.height, bgr);
    VEXA_FUZZ_CHECK(rows != nullptr);
    std::array<std::uint8_t, kBMPHeaderSize> header{};
    setBMPHeader(image.width, image.height, rowRemainder(image.width), header);
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), rows.get(),
                rows.get() + paddedRowLength(image.width) * static_cast<std::size_t>(image.height));
    return file;
}

}  // namespace
}  // namespace vexa

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexa;
    const std::span<const std::uint8_t> file(data, size);
    std::string error;
    const std::optional<RgbImage> image = readBMP(file, &error);
    const std::optional<RgbImage> again = readBMP(file, nullptr);
    VEXA_FUZZ_CHECK(image.has_value() == again.has_value());
    if (!image) {
        VEXA_FUZZ_CHECK(!error.empty());
        return 0;
    }
    VEXA_FUZZ_CHECK(image->width > 0 && image->height > 0);
    const std::size_t pixels =
        static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
    VEXA_FUZZ_CHECK(image->rgb.size() == 3 * pixels);
    VEXA_FUZZ_CHECK(image->rgb.size() <= size);  // every pixel comes from the file
    VEXA_FUZZ_CHECK(again->width == image->width && again->height == image->height);
    VEXA_FUZZ_CHECK(again->rgb == image->rgb);

    const std::optional<RgbImage> reread = readBMP(writtenByTheConverter(*image), nullptr);
    VEXA_FUZZ_CHECK(reread.has_value());
    VEXA_FUZZ_CHECK(reread->width == image->width && reread->height == image->height);
    VEXA_FUZZ_CHECK(reread->rgb == image->rgb);
    return 0;
}
