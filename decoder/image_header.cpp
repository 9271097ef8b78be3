// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/image_header.h"

#include "decoder/memory.h"

namespace vexa {
namespace {

// Converts between the header's bytes and ImageHeader, with multi-byte fields stored low byte
// first. Reading and writing both go through a local 16-byte array, so a short span limits only
// the copy and not the field code. Neither direction validates anything; callers test the magic,
// sizes and version themselves.
std::uint16_t loadLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t loadLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

ImageHeader readImageHeader(std::span<const std::uint8_t> bytes) {
    // Work on a local copy so that a short file never leads to a read past its end.
    std::array<std::uint8_t, kHeaderSize16> copy{};
    memCopy(copy.data(), bytes.data(), bytes.size() < copy.size() ? bytes.size() : copy.size());

    ImageHeader header;
    // Replaces the struct's default, which is the valid magic, so a file cut inside it leaves
    // zeros here and hasMagic fails.
    for (std::size_t i = 0; i < kMagic.size(); ++i) header.magic[i] = copy[i];
    // Bytes FF FF load as 65535 and become -1, which the size checks refuse.
    header.width = static_cast<std::int16_t>(loadLE16(&copy[4]));
    header.height = static_cast<std::int16_t>(loadLE16(&copy[6]));
    header.type = copy[8];
    header.lossyFlag = copy[9];
    header.tableSelectOrQp = copy[10];
    header.version = copy[11];
    // In an 18-bit file these four bytes already belong to the bitstream, so the value means
    // nothing there.
    header.escapeOffset = loadLE32(&copy[12]);
    return header;
}

bool hasMagic(const ImageHeader& header) {
    return header.magic == kMagic;
}

void writeImageHeader(const ImageHeader& header, std::span<std::uint8_t> out) {
    std::array<std::uint8_t, kHeaderSize16> bytes{};
    for (std::size_t i = 0; i < kMagic.size(); ++i) bytes[i] = header.magic[i];
    const auto width = static_cast<std::uint16_t>(header.width);
    const auto height = static_cast<std::uint16_t>(header.height);
    bytes[4] = static_cast<std::uint8_t>(width);
    bytes[5] = static_cast<std::uint8_t>(width >> 8);
    bytes[6] = static_cast<std::uint8_t>(height);
    bytes[7] = static_cast<std::uint8_t>(height >> 8);
    bytes[8] = header.type;
    bytes[9] = header.lossyFlag;
    bytes[10] = header.tableSelectOrQp;
    bytes[11] = header.version;
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[12 + i] = static_cast<std::uint8_t>(header.escapeOffset >> (8 * i));
    }
    // A 12-byte span gets everything but the escape offset; bytes of out past 16 stay untouched.
    memCopy(out.data(), bytes.data(), out.size() < bytes.size() ? out.size() : bytes.size());
}

}  // namespace vexa
