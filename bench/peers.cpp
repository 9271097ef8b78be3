// SPDX-License-Identifier: BSD-2-Clause
#include "bench/peers.h"

#include <jpeglib.h>
#include <png.h>
#include <qoi.h>
#include <spng.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace vexa::bench {

namespace {

// Codes RGB pictures into QOI, PNG, JPEG and WebP files in memory and turns such files back into
// packed RGB rows, three bytes a pixel with no padding. Encoders return a vector, copying the
// bytes out where the library allocated them. Decoders other than QOI's read the dimensions first,
// allocate the output and let the library fill it. Failures end in peerFailed, which aborts,
// except that decodeQOI hands back a null result. No state is kept from one call to the next.
std::size_t pixelBytes(int width, int height) {
    return 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Uses malloc because the FreeDeleter in Pixels releases with std::free. The bytes start
// uninitialised, so the decoder has to write every row.
Pixels allocatePixels(int width, int height) {
    return Pixels(static_cast<std::uint8_t*>(std::malloc(pixelBytes(width, height))));
}

// The benchmark codes only pictures it made itself, so a peer's failure is a set-up fault.
[[noreturn]] void peerFailed(const char* peer, const char* message) {
    std::fprintf(stderr, "vexa_bench: %s: %s\n", peer, message);
    std::abort();
}

[[noreturn]] void pngError(png_structp, png_const_charp message) {
    peerFailed("libpng", message);
}
// Replaces libpng's default handler, which would print warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

// Read position in a coded file held in memory. libpng carries a pointer to it, so it must outlive
// the reads of its png_struct.
struct PngSource {
    std::span<const std::uint8_t> file;
    std::size_t offset = 0;
};

void pngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares with the bytes left instead of adding count to offset, which could wrap. The offset
    // stays at or below the file size, so the subtraction cannot underflow; png_error does not
    // return, so the copy is skipped.
    if (count > source->file.size() - source->offset) png_error(png, "read past the end");
    std::memcpy(out, source->file.data() + source->offset, count);
    source->offset += count;
}

// Installed as error_exit, which libjpeg requires not to return. Aborting here meets that rule
// without a setjmp in the callers; the text comes from the library's own formatter.
[[noreturn]] void jpegError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    peerFailed("libjpeg", message);
}

}  // namespace

std::vector<std::uint8_t> encodeQOI(const RgbImage& image) {
    const qoi_desc description{static_cast<unsigned>(image.width),
                               static_cast<unsigned>(image.height), 3, QOI_SRGB};
    int length = 0;
    // qoi_encode returns a malloc'd buffer, so Pixels can own it and frees it once the bytes are
    // copied into the vector.
    Pixels coded(static_cast<std::uint8_t*>(qoi_encode(image.rgb.data(), &description, &length)));
    if (!coded) peerFailed("qoi", "encoding failed");
    return {coded.get(), coded.get() + length};
}

Pixels decodeQOI(std::span<const std::uint8_t> file) {
    qoi_desc description{};
    // The last argument asks for three channels whatever the header says. A failed decode returns
    // null, which passes straight to the caller to test.
    return Pixels(static_cast<std::uint8_t*>(
        qoi_decode(file.data(), static_cast<int>(file.size()), &description, 3)));
}

std::vector<std::uint8_t> encodePNG(const RgbImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // This macro runs the writer without a buffer to learn the coded size, so the picture is
    // compressed twice. The row stride of 0 stands for tightly packed rows.
    if (!png_image_write_get_memory_size(png, size, 0, image.rgb.data(), 0, nullptr)) {
        peerFailed("libpng", png.message);
    }
    std::vector<std::uint8_t> coded(size);
    if (!png_image_write_to_memory(&png, coded.data(), &size, 0, image.rgb.data(), 0, nullptr)) {
        peerFailed("libpng", png.message);
    }
    // The write call sets size to the number of bytes it stored, so the vector is cut to match.
    coded.resize(size);
    return coded;
}

Pixels decodeLibpng(std::span<const std::uint8_t> file) {
    // pngError aborts, so control does not come back here after a libpng error and no setjmp is
    // needed.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png_create_info_struct(png);
    PngSource source{file};
    png_set_read_fn(png, &source, pngRead);
    png_read_info(png, info);
    // No transformations are set up, so other layouts would give rows of a different length from
    // the 3 * width bytes allocated below.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        png_error(png, "not 8-bit RGB");
    }
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    Pixels pixels = allocatePixels(width, height);
    // png_read_image takes a pointer for every row at once, which lets it also fill interlaced
    // pictures over several passes.
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.get() + y * pixelBytes(width, 1);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

Pixels decodeSpng(std::span<const std::uint8_t> file) {
    spng_ctx* context = spng_ctx_new(0);
    spng_ihdr header{};
    std::size_t size = 0;
    // The order matters: the buffer must be set before the header can be read, and || stops at the
    // first call that fails.
    if (spng_set_png_buffer(context, file.data(), file.size()) != 0 ||
        spng_get_ihdr(context, &header) != 0 ||
        spng_decoded_image_size(context, SPNG_FMT_RGB8, &size) != 0) {
        peerFailed("libspng", "bad header");
    }
    Pixels pixels(static_cast<std::uint8_t*>(std::malloc(size)));
    if (spng_decode_image(context, pixels.get(), size, SPNG_FMT_RGB8, 0) != 0) {
        peerFailed("libspng", "bad data");
    }
    spng_ctx_free(context);
    return pixels;
}

std::vector<std::uint8_t> encodeJPEG(const RgbImage& image, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, since that call can already
    // report errors.
    info.err = jpeg_std_error(&errors);
    errors.error_exit = jpegError;
    jpeg_create_compress(&info);
    unsigned char* coded = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the output with malloc and grows it as
    // needed. The final pointer and size are valid after jpeg_finish_compress, and the caller
    // frees the buffer.
    jpeg_mem_dest(&info, &coded, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Picks its settings from in_color_space, so that field must be set first; quality and
    // sampling follow because this call would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // The defaults halve chroma in both directions for YCbCr; factors of 1 for all three
    // components keep it at full resolution.
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.rgb.data() +
                                            info.next_scanline * pixelBytes(image.width, 1));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> result(coded, coded + size);
    std::free(coded);
    return result;
}

Pixels decodeJPEG(std::span<const std::uint8_t> file) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = jpegError;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // Set after the header is read, which fills in a default, and before decompression starts,
    // which fixes the output format.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    Pixels pixels = allocatePixels(width, static_cast<int>(info.output_height));
    constexpr JDIMENSION kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        // Limits the request to the rows left: at scanline 16 of 20, count is 4. The library may
        // deliver fewer than asked, so the loop restarts from output_scanline instead of adding
        // count.
        const JDIMENSION count = std::min(kRowsPerCall, info.output_height - first);
        for (JDIMENSION r = 0; r < count; ++r) {
            rows[r] = pixels.get() + (first + r) * pixelBytes(width, 1);
        }
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

std::vector<std::uint8_t> encodeWebPLossless(const RgbImage& image) {
    std::uint8_t* coded = nullptr;
    const std::size_t size =
        WebPEncodeLosslessRGB(image.rgb.data(), image.width, image.height, 3 * image.width, &coded);
    // A size of 0 is how libwebp reports failure.
    if (size == 0) peerFailed("libwebp", "lossless encoding failed");
    std::vector<std::uint8_t> result(coded, coded + size);
    // The buffer belongs to libwebp's allocator, so it goes back through WebPFree after the copy.
    WebPFree(coded);
    return result;
}

std::vector<std::uint8_t> encodeWebPLossy(const RgbImage& image, float quality) {
    std::uint8_t* coded = nullptr;
    const std::size_t size = WebPEncodeRGB(image.rgb.data(), image.width, image.height,
                                           3 * image.width, quality, &coded);
    if (size == 0) peerFailed("libwebp", "lossy encoding failed");
    std::vector<std::uint8_t> result(coded, coded + size);
    WebPFree(coded);
    return result;
}

Pixels decodeWebP(std::span<const std::uint8_t> file) {
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(file.data(), file.size(), &width, &height))
        peerFailed("libwebp", "bad header");
    Pixels pixels = allocatePixels(width, height);
    // The buffer size and the 3 * width stride must agree with the allocation above; libwebp
    // returns null if the data is bad or the buffer too small.
    if (!WebPDecodeRGBInto(file.data(), file.size(), pixels.get(), pixelBytes(width, height),
                           3 * width)) {
        peerFailed("libwebp", "bad data");
    }
    return pixels;
}

}  // namespace vexa::bench
