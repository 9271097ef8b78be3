// SPDX-License-Identifier: BSD-2-Clause
#include "bench/pictures.h"

#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace vexa::bench {

namespace {

// Finds photographs on disk, decodes them to packed RGB and cuts them into larger test pictures.
// findPhotos only lists paths; readPhoto loads one of them, and makeMosaic works on pictures
// already in memory. A photograph that cannot be read or decoded ends the process with status 2,
// while an empty search gives an empty list for the caller to handle.
[[noreturn]] void fail(const std::filesystem::path& path, const char* what) {
    std::fprintf(stderr, "vexa_bench: %s: %s\n", path.c_str(), what);
    std::exit(2);
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SpngFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

}  // namespace

std::vector<Photo> findPhotos(const std::vector<std::filesystem::path>& directories) {
    for (const auto& directory : directories) {
        // With an error code, a directory that cannot be opened gives an empty iteration instead
        // of an exception, so the search moves on to the next one.
        std::error_code error;
        std::vector<Photo> photos;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            // The comparison is case-sensitive, so a name ending in .PNG is passed over.
            if (entry.path().extension() == ".png") {
                photos.push_back({entry.path().stem().string(), entry.path()});
            }
        }
        if (!photos.empty()) {
            // Directory iteration has no specified order; sorting fixes the sequence in which
            // photographs are listed.
            std::sort(photos.begin(), photos.end(),
                      [](const Photo& a, const Photo& b) { return a.name < b.name; });
            return photos;
        }
    }
    return {};
}

RgbImage readPhoto(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> file = readFile(path);
    std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(0));
    spng_ihdr header{};
    std::size_t size = 0;
    if (!context || spng_set_png_buffer(context.get(), file.data(), file.size()) != 0 ||
        spng_get_ihdr(context.get(), &header) != 0 ||
        spng_decoded_image_size(context.get(), SPNG_FMT_RGB8, &size) != 0) {
        fail(path, "not a PNG file");
    }
    RgbImage image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    // Sized by libspng for RGB8 output, so the decode below fills the vector exactly.
    image.rgb.resize(size);
    if (spng_decode_image(context.get(), image.rgb.data(), size, SPNG_FMT_RGB8, 0) != 0) {
        fail(path, "damaged PNG data");
    }
    return image;
}

// Needs at least one photograph, because the cell number is taken modulo photos.size().
RgbImage makeMosaic(const std::vector<RgbImage>& photos, int width, int height) {
    constexpr int kCell = 256;
    RgbImage mosaic;
    mosaic.width = width;
    mosaic.height = height;
    // Widened before multiplying: 30000 x 30000 pixels take 2.7 billion bytes, more than a 32-bit
    // int holds.
    mosaic.rgb.resize(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Rounds up so a partial cell covers the right edge: width 1000 gives 4 columns, the last
    // spanning 768 to 999.
    const int columns = (width + kCell - 1) / kCell;
    for (int y = 0; y < height; ++y) {
        const int cellRow = y / kCell;
        for (int cellColumn = 0; cellColumn < columns; ++cellColumn) {
            // Cells count row by row. At width 4096 there are 16 columns, so y = 300 in column 2
            // is cell 18; in a photograph 768 wide its originX is 666 % 512 = 154.
            const int cell = cellRow * columns + cellColumn;
            const RgbImage& photo = photos[static_cast<std::size_t>(cell) % photos.size()];
            // Steps prime to most photo sizes walk the cut over the whole photograph.
            const int originX = (cell * 37) % std::max(1, photo.width - kCell);
            const int originY = (cell * 53) % std::max(1, photo.height - kCell);
            // Wraps round when the photograph is shorter than a cell. In that case max above makes
            // the modulus 1 and the origin 0, so the picture repeats within the cell; sourceX does
            // the same across.
            const int sourceY = (originY + y % kCell) % photo.height;
            const int x0 = cellColumn * kCell;
            const int x1 = std::min(width, x0 + kCell);
            for (int x = x0; x < x1; ++x) {
                const int sourceX = (originX + x - x0) % photo.width;
                const std::size_t from =
                    3 * (static_cast<std::size_t>(sourceY) * static_cast<std::size_t>(photo.width) +
                         static_cast<std::size_t>(sourceX));
                const std::size_t to =
                    3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x));
                std::copy_n(photo.rgb.begin() + static_cast<std::ptrdiff_t>(from), 3,
                            mosaic.rgb.begin() + static_cast<std::ptrdiff_t>(to));
            }
        }
    }
    return mosaic;
}

}  // namespace vexa::bench
