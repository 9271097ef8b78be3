// SPDX-License-Identifier: BSD-2-Clause
// The encoder's BMP and PNG readers on any bytes, under a pixel limit. Beyond "no crash": a
// refusal says why; reading is repeatable; an accepted file gives an image of positive sizes
// within the limit, refused by a limit one pixel smaller. A BMP's pixels fit in the file, and the
// BMP file the converter would write for them reads back as the same pixels. A PNG's rows, read
// one at a time (and an interlaced file's passes, gathered and placed), are the pixels libspng
// gives when it decodes the whole image at once. Memory follows the rows a PNG holds, so a small
// file claiming large sizes stays far inside the runner's RSS limit.
#include <spng.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoder/image_reader.h"
#include "fuzz/fuzz_check.h"
#include "tool/bmp_chain.h"
#include "tool/bmp_output.h"

namespace vexa {
namespace {

// 48 MiB of RGB888: with the whole-image decode it is checked against, well within the 512 MiB
// the runner allows.
constexpr std::size_t kPixelLimit = std::size_t{16} << 20;

using Reader = std::optional<RgbImage> (*)(std::span<const std::uint8_t>, std::string*,
                                           std::size_t);

// What both readers promise; the image, or nothing for a refused file.
std::optional<RgbImage> checkReader(Reader read, std::span<const std::uint8_t> file) {
    std::string error;
    std::optional<RgbImage> image = read(file, &error, kPixelLimit);
    const std::optional<RgbImage> again = read(file, nullptr, kPixelLimit);
    VEXA_FUZZ_CHECK(image.has_value() == again.has_value());
    if (!image) {
        VEXA_FUZZ_CHECK(!error.empty());
        return std::nullopt;
    }
    VEXA_FUZZ_CHECK(image->width > 0 && image->height > 0);
    const std::size_t pixels =
        static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
    VEXA_FUZZ_CHECK(pixels <= kPixelLimit);
    VEXA_FUZZ_CHECK(image->rgb.size() == 3 * pixels);
    VEXA_FUZZ_CHECK(again->width == image->width && again->height == image->height);
    VEXA_FUZZ_CHECK(again->rgb == image->rgb);
    std::string limitError;
    VEXA_FUZZ_CHECK(!read(file, &limitError, pixels - 1));
    VEXA_FUZZ_CHECK(limitError.find("size limit") != std::string::npos);
    return image;
}

// What the converter writes for these pixels: header, then rows bottom-up, padded.
std::vector<std::uint8_t> writtenByTheConverter(const RgbImage& image) {
    std::vector<std::uint8_t> bgr = image.rgb;
    const auto rows = bmpRowsOf(image.width, image.height, bgr);
    VEXA_FUZZ_CHECK(rows != nullptr);
    std::array<std::uint8_t, kBMPHeaderSize> header{};
    setBMPHeader(image.width, image.height, rowRemainder(image.width), header);
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), rows.get(),
                rows.get() + paddedRowLength(image.width) * static_cast<std::size_t>(image.height));
    return file;
}

void checkBMP(std::span<const std::uint8_t> file) {
    const std::optional<RgbImage> image = checkReader(&readBMP, file);
    if (!image) return;
    VEXA_FUZZ_CHECK(image->rgb.size() <= file.size());  // every pixel comes from the file
    const std::optional<RgbImage> reread = readBMP(writtenByTheConverter(*image), nullptr);
    VEXA_FUZZ_CHECK(reread.has_value());
    VEXA_FUZZ_CHECK(reread->width == image->width && reread->height == image->height);
    VEXA_FUZZ_CHECK(reread->rgb == image->rgb);
}

struct SpngContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// libspng's own whole-image decode, in RGBA8. Called only for files the reader accepted, so the
// image is within the limit and its rows are all there.
std::vector<std::uint8_t> wholeImageRGBA(std::span<const std::uint8_t> file) {
    const std::unique_ptr<spng_ctx, SpngContextDeleter> context(spng_ctx_new(0));
    VEXA_FUZZ_CHECK(context != nullptr);
    VEXA_FUZZ_CHECK(spng_set_png_buffer(context.get(), file.data(), file.size()) == 0);
    std::size_t size = 0;
    VEXA_FUZZ_CHECK(spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size) == 0);
    std::vector<std::uint8_t> rgba(size);
    VEXA_FUZZ_CHECK(spng_decode_image(context.get(), rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0);
    return rgba;
}

void checkPNG(std::span<const std::uint8_t> file) {
    const std::optional<RgbImage> image = checkReader(&readPNG, file);
    if (!image) return;
    const std::vector<std::uint8_t> rgba = wholeImageRGBA(file);
    VEXA_FUZZ_CHECK(rgba.size() / 4 * 3 == image->rgb.size());
    for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
        for (std::size_t c = 0; c < 3; ++c)
            VEXA_FUZZ_CHECK(image->rgb[3 * i + c] == rgba[4 * i + c]);
    }
}

}  // namespace
}  // namespace vexa

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    vexa::checkBMP(file);
    vexa::checkPNG(file);
    return 0;
}
