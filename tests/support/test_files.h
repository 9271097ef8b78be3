// SPDX-License-Identifier: BSD-2-Clause
// Small helpers for building Vexa files by hand in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "decoder/image_header.h"

namespace vexa::test {

using Bytes = std::vector<std::uint8_t>;

// "00 0111 1" -> bytes, most significant bit first, zero-padded to whole bytes. Spaces are only
// for reading.
inline Bytes bits(std::string_view text) {
    Bytes out;
    int used = 0;
    for (const char c : text) {
        if (c == ' ') continue;
        if (c != '0' && c != '1') throw std::invalid_argument("bit strings hold 0, 1 and spaces");
        if (used % 8 == 0) out.push_back(0);
        if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | (0x80 >> (used % 8)));
        ++used;
    }
    return out;
}

inline ImageHeader header16(int width, int height, std::uint8_t tableSelectOrQp = 0,
                            std::uint32_t escapeOffset = 0, std::uint8_t lossyFlag = 0) {
    ImageHeader h;
    h.width = static_cast<std::int16_t>(width);
    h.height = static_cast<std::int16_t>(height);
    h.type = kType16Bit;
    h.lossyFlag = lossyFlag;
    h.tableSelectOrQp = tableSelectOrQp;
    h.version = kVersion16;
    h.escapeOffset = escapeOffset;
    return h;
}

inline ImageHeader header18(int width, int height) {
    ImageHeader h;
    h.width = static_cast<std::int16_t>(width);
    h.height = static_cast<std::int16_t>(height);
    h.type = kType18Bit;
    h.version = kVersion18;
    return h;
}

// The header followed by each part in turn.
inline Bytes vexaFile(const ImageHeader& header, std::initializer_list<Bytes> parts) {
    Bytes file(header.type == kType18Bit ? kHeaderSize18 : kHeaderSize16);
    writeImageHeader(header, file);
    for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
    return file;
}

// A lossy file of width x height pixels at qp 24, written without an encoder (which takes seconds
// for a large one): every block a random prediction mode and, in each plane, up to three levels of
// -1 or 1 at random runs that stay inside the block.
inline Bytes randomBlockLossyFile(int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes stream;
    std::size_t used = 0;
    auto put = [&](std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i, ++used) {
            if (used % 8 == 0) stream.push_back(0);
            if ((value >> i) & 1) stream.back() |= static_cast<std::uint8_t>(0x80 >> (used % 8));
        }
    };
    for (int row = 0; row < (height + 3) / 4; ++row) {
        for (int block = 0; block < (width + 3) / 4; ++block) {
            if (row != 0) put(random() % 8, 3);
            for (int plane = 0; plane < 3; ++plane) {
                for (std::uint32_t position = 0, pairs = random() % 4; pairs > 0; --pairs) {
                    const std::uint32_t run = random() % 4;
                    if (position + run > 15) break;
                    put(random() % 2, 3);  // 000: level -1, 001: level 1
                    put(run, 4);
                    position += run + 1;
                }
                put(1, 1);  // end of block
            }
        }
    }
    return vexaFile(header16(width, height, 24, 0, 1), {stream});
}

}  // namespace vexa::test
