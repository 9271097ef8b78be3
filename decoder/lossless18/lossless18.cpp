#include "decoder/lossless18/lossless18.h"

#include "decoder/image_header.h"
#include "decoder/lossless16/bit_reader.h"
#include "decoder/lossless16/region_walk.h"
#include "decoder/lossless18/delta_table18.h"

namespace vexa {
namespace {

// Escaped pixels carry their 18 raw bits inside the bitstream, so the widest code is 4 + 18 bits.
struct Lossless18Family {
    using Pixel = std::uint32_t;
    static constexpr int kRawBits = 18;
    static constexpr int kMaxCodeBits = 4 + kRawBits;

    const DeltaTable& deltas = deltaTable18;

    // Sums are kept unmasked and wrap at 32 bits.
    static Pixel add(Pixel predictor, std::int32_t delta) {
        return predictor + static_cast<std::uint32_t>(delta);
    }

    static Pixel escape(BitReader& reader) { return reader.read(kRawBits); }

    static bool failed() { return false; }
};

int decodeLossless18Regions(std::span<const std::uint8_t> file, std::span<std::uint32_t> output,
                            int rightWidth, int bottomHeight) {
    const ImageHeader header = readImageHeader(file);
    const int width = header.width;
    const int height = header.height;
    if (width < 0 || height < 0 || rightWidth != width % 4 || bottomHeight != height % 4) return -1;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (output.size() < count) return -1;
    if (count == 0) return 0;

    Lossless18Family family;
    BitReader reader(file, kHeaderSize18);
    if (!walkRegions(family, reader, output.data(), width, height)) return -1;
    rotatePixelWords18(output.first(count));
    return 0;
}

}  // namespace

int decodeLossless18(std::span<const std::uint8_t> file, std::span<std::uint32_t> output) {
    return decodeLossless18Regions(file, output, 0, 0);
}

int decodeLossless18Edges(std::span<const std::uint8_t> file, std::span<std::uint32_t> output,
                          int rightWidth, int bottomHeight) {
    return decodeLossless18Regions(file, output, rightWidth, bottomHeight);
}

}  // namespace vexa
