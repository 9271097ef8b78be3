// SPDX-License-Identifier: BSD-2-Clause
// Small helpers for building Vexa files by hand in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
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

}  // namespace vexa::test
