// SPDX-License-Identifier: BSD-2-Clause
// Benchmark pictures: the photographs read from PNG files, and mosaics of any size cut from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder/encoder.h"

namespace vexa::bench {

struct Photo {
    std::string name;  // file name without extension
    std::filesystem::path path;
};

// The *.png files of the first directory in the list that holds any, sorted by name.
std::vector<Photo> findPhotos(const std::vector<std::filesystem::path>& directories);

// Decodes an 8-bit RGB or RGBA PNG (alpha dropped); ends the process with a message on failure,
// since every benchmark depends on its pictures.
RgbImage readPhoto(const std::filesystem::path& path);

// width x height pixels tiled from 256 x 256 cells, each cut from the photographs in turn at a
// position that moves from cell to cell, so that no two cells repeat and no coder can match one
// cell against another. The same photographs always give the same mosaic.
RgbImage makeMosaic(const std::vector<RgbImage>& photos, int width, int height);

}  // namespace vexa::bench
