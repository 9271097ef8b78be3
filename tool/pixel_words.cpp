// SPDX-License-Identifier: BSD-2-Clause
// Reader of files of 32-bit pixel words, repacked into 18RGB pixels.
#include <cerrno>
#include <cstdio>

#include "tool/bmp_output.h"

namespace vexa {

int convertHexTo18RGB(const char* path, int width, int height, std::span<std::uint8_t> output) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("convertHexTo18RGB()[fopen()] : %d\n", errno);
        return -1;
    }
    std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto byteCount = checkedProduct(count, 4);
    OwnedBuffer<std::uint8_t> words(byteCount ? static_cast<std::uint8_t*>(memAlloc(*byteCount))
                                              : nullptr);
    if (!words) {
        std::printf("malloc error!\n");
        std::fclose(file);
        return -2;
    }
    for (std::size_t i = 0; i < *byteCount; ++i) {
        // A missing byte keeps the end-of-file mark cut to a byte.
        words[i] = static_cast<std::uint8_t>(std::fgetc(file));
    }
    if (count > output.size() / 3)
        count = output.size() / 3;  // never write past the caller's buffer
    for (std::size_t k = 0; k < count; ++k) {
        output[3 * k] = words[4 * k + 1];
        output[3 * k + 1] = words[4 * k];
        output[3 * k + 2] = words[4 * k + 2];
    }
    std::fclose(file);
    return 0;
}

}  // namespace vexa
