#include "decoder/lossless16/lossless16.h"

#include "decoder/image_header.h"
#include "decoder/lossless16/bit_reader.h"
#include "decoder/lossless16/delta_tables.h"
#include "decoder/lossless16/region_walk.h"
#include "decoder/module_state.h"

namespace vexa {
namespace {

// Escaped pixels are raw little-endian values in a separate stream from escapeOffset on.
struct Lossless16Family {
    using Pixel = std::uint16_t;
    static constexpr int kMaxCodeBits = kPixelCodePeekBits;

    const DeltaTable& deltas;
    std::span<const std::uint8_t> file;
    std::uint32_t escapePosition;
    bool escapeOutsideFile = false;

    static Pixel add(Pixel predictor, std::int32_t delta) {
        return static_cast<Pixel>(static_cast<std::uint32_t>(predictor) +
                                  static_cast<std::uint32_t>(delta));
    }

    Pixel escape(BitReader&) {
        const std::size_t position = escapePosition;
        escapePosition += 2;  // wraps as the 32-bit offset it is
        if (position >= file.size() || file.size() - position < 2) {
            escapeOutsideFile = true;
            return 0;
        }
        return static_cast<Pixel>(file[position] | file[position + 1] << 8);
    }

    bool failed() const { return escapeOutsideFile; }
};

int decodeLossless16Regions(std::span<const std::uint8_t> file, std::span<std::uint16_t> output,
                            int rightWidth, int bottomHeight) {
    const int width = detail::family16.width;
    const int height = detail::family16.height;
    if (width < 0 || height < 0 || rightWidth != width % 4 || bottomHeight != height % 4) return -1;
    if (output.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return -1;
    }
    const ImageHeader header = readImageHeader(file);
    Lossless16Family family{header.tableSelectOrQp == kTableSelectB ? deltaTableB : deltaTableA,
                            file, header.escapeOffset};
    BitReader reader(file, kHeaderSize16);
    if (width > 0 && height > 0 && !walkRegions(family, reader, output.data(), width, height)) {
        return -1;
    }
    const auto end = static_cast<std::int32_t>(family.escapePosition);
    return end > 0 ? end : -1;
}

}  // namespace

int decodeLossless16(std::span<const std::uint8_t> file, std::span<std::uint16_t> output) {
    return decodeLossless16Regions(file, output, 0, 0);
}

int decodeLossless16Edges(std::span<const std::uint8_t> file, std::span<std::uint16_t> output,
                          int rightWidth, int bottomHeight) {
    return decodeLossless16Regions(file, output, rightWidth, bottomHeight);
}

}  // namespace vexa
