// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/lossless_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "decoder/common/pixel_code.h"
#include "decoder/common/region_walk.h"
#include "decoder/image_header.h"
#include "decoder/lossless16/delta_tables.h"
#include "decoder/lossless18/delta_table18.h"
#include "encoder/bit_writer.h"

namespace vexa {
namespace {

// Turns RGB565 or RGB666 pixels into whole lossless files: a header, the region bits and, for the
// 16-bit family, the escape bytes after them. An encode function sets up a family, which supplies
// the pixel type, the slot lookup and the escape form, and codeRegions drives one RegionCoder over
// the image. The coder gives each region a fill or the cheapest of three predictors, judged
// against its running copy of the decoder's picture, so regions must be coded in the order
// forEachRegion visits them. Family16 gathers its escapes during that pass, so its header and file
// are put together only afterwards.
constexpr int kBlockModeBits = 2;
constexpr int kSameBits = 1;
constexpr std::uint16_t kNoSlot = 0;
// Slot 4 has bit width 3, which gives class 0 with two suffix bits; a lower slot would make the
// class negative. It also leaves 0 free to mean no slot.
constexpr std::uint32_t kLowestSlot = 4;

// Value -> slot of a delta table: the first, and so shortest, slot holding each difference.
// Index is the difference mapped by the family's key function.
template <std::size_t N, class Key>
std::vector<std::uint16_t> buildSlotIndex(const DeltaTable& table, Key key) {
    std::vector<std::uint16_t> slots(N, kNoSlot);
    // Ascending order matters: a difference that occurs twice keeps its lower slot, whose code is
    // never longer. Keys outside the index are dropped.
    for (std::uint32_t slot = kLowestSlot; slot < table.size(); ++slot) {
        const std::size_t at = key(table[slot]);
        if (at < N && slots[at] == kNoSlot) slots[at] = static_cast<std::uint16_t>(slot);
    }
    return slots;
}

// A delta code: 0, the 3-bit class k, then k + 2 suffix bits; its slot has bit width k + 3.
int deltaCodeBits(std::uint16_t slot) {
    return 1 + 3 + std::bit_width(slot) - 1;
}

// Slot 13 has bit width 4, so it has three suffix bits: it is written as 0, class 1 in three bits,
// then 13 - 8 = 5 in three bits, 7 bits in all, as deltaCodeBits counts.
void putDeltaCode(BitWriter& bits, std::uint16_t slot) {
    const int suffixBits = std::bit_width(slot) - 1;
    bits.put(0, 1);
    bits.put(static_cast<std::uint32_t>(suffixBits - 2), 3);
    bits.put(slot - (1u << suffixBits), suffixBits);
}

void putEscapeCode(BitWriter& bits) {
    bits.put(0, 1);
    bits.put(static_cast<std::uint32_t>(kEscapeClass), 3);
}

// RGB565 values wrap at 16 bits, so a difference is looked up modulo 2^16. Escaped values go to
// the separate escape stream, 16 bits each, which counts towards the file like the code itself.
struct Family16 {
    using Pixel = std::uint16_t;
    static constexpr int kEscapeBits = 4 + 16;

    const std::vector<std::uint16_t>& slots;
    // Low byte first, in the order the pixels are coded; encodeLossless16 appends them after the
    // bit stream.
    std::vector<std::uint8_t> escapes;

    // Both indexes are built on the first call and live until the program ends, so a family may
    // hold a reference to one.
    static const std::vector<std::uint16_t>& indexFor(bool tableB) {
        static const auto key = [](std::int32_t delta) {
            return static_cast<std::size_t>(static_cast<std::uint32_t>(delta) & 0xFFFFu);
        };
        static const std::vector<std::uint16_t> a = buildSlotIndex<0x10000>(deltaTableA, key);
        static const std::vector<std::uint16_t> b = buildSlotIndex<0x10000>(deltaTableB, key);
        return tableB ? b : a;
    }

    std::uint16_t slotFor(Pixel predictor, Pixel target) const {
        // From predictor 5 to target 3 the difference -2 wraps to 0xFFFE, the same key that
        // buildSlotIndex gives a table entry of -2.
        return slots[static_cast<std::uint16_t>(target - predictor)];
    }

    void putEscape(BitWriter& bits, Pixel value) {
        putEscapeCode(bits);
        escapes.push_back(static_cast<std::uint8_t>(value));
        escapes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
};

// RGB666 words are never masked by the decoder, but both predictor and target lie below 2^18,
// so the difference is exact. Every table entry lies within +-2^16.
struct Family18 {
    using Pixel = std::uint32_t;
    static constexpr int kRawBits = 18;
    static constexpr int kEscapeBits = 4 + kRawBits;
    static constexpr std::int32_t kReach = 1 << 16;

    static const std::vector<std::uint16_t>& index() {
        // Adding kReach moves the differences -65536 to 65535 onto 0 to 131071; an entry of
        // exactly +65536 would fall just past the end and get no slot.
        static const std::vector<std::uint16_t> slots = buildSlotIndex<2 * kReach>(
            deltaTable18,
            [](std::int32_t delta) { return static_cast<std::size_t>(delta + kReach); });
        return slots;
    }

    const std::vector<std::uint16_t>& slots = index();

    std::uint16_t slotFor(Pixel predictor, Pixel target) const {
        // Widened to signed 64 bits first, since subtracting the unsigned pixels would wrap when
        // the target is the smaller.
        const std::int64_t delta = std::int64_t{target} - std::int64_t{predictor};
        if (delta < -kReach || delta >= kReach) return kNoSlot;
        return slots[static_cast<std::size_t>(delta + kReach)];
    }

    // Unlike the 16-bit family, the raw value follows its escape code in the same bit stream.
    static void putEscape(BitWriter& bits, Pixel value) {
        putEscapeCode(bits);
        bits.put(value, kRawBits);
    }
};

// The region coder. view is the decoder's picture of the array as it decodes: regions already
// coded hold their pixels, later ones still the 0 they were allocated with.
template <class Family>
class RegionCoder {
  public:
    using Pixel = typename Family::Pixel;

    RegionCoder(Family& family, std::span<const Pixel> target, int width)
        : family_(family), target_(target), view_(target.size(), 0), stride_(width) {}

    void code(BitWriter& bits, const Region& region) {
        // Sources inside the region lie behind the pixel that reads them in raster order, so the
        // region may be marked decoded before its pixels are coded.
        forEachPixel(region, [&](std::ptrdiff_t i) { view_[at(i)] = target_[at(i)]; });

        // Needs the region already copied into view_. An exact fill costs only its two mode bits,
        // so no predictor can beat it.
        if (fillIsExact(region)) {
            bits.put(kFill, kBlockModeBits);
            return;
        }
        std::uint32_t bestMode = kPredictLeft;
        std::size_t bestBits = SIZE_MAX;
        for (const std::uint32_t mode : {kPredictLeft, kPredictUp, kPredictUpLeft}) {
            std::size_t total = 0;
            forEachPixel(region, [&](std::ptrdiff_t i) {
                total += pixelBits(source(i + offsetOf(mode)), target_[at(i)]);
            });
            // The strict comparison keeps the earlier mode on a tie: left, then up, then up-left.
            if (total < bestBits) {
                bestBits = total;
                bestMode = mode;
            }
        }
        bits.put(bestMode, kBlockModeBits);
        forEachPixel(region, [&](std::ptrdiff_t i) {
            putPixel(bits, source(i + offsetOf(bestMode)), target_[at(i)]);
        });
    }

  private:
    static std::size_t at(std::ptrdiff_t i) { return static_cast<std::size_t>(i); }

    // The decoder's source rule: index arithmetic on the array, 0 before its start.
    Pixel source(std::ptrdiff_t index) const { return sourceAt<true>(view_.data(), index); }

    // With a stride of 320 the offsets are -1, -320 and -321. They are plain index steps, so left
    // of column 0 is the last pixel of the row before, which view_ still holds as 0 if its region
    // is not coded yet.
    std::ptrdiff_t offsetOf(std::uint32_t mode) const {
        return mode == kPredictLeft ? -1 : mode == kPredictUp ? -stride_ : -stride_ - 1;
    }

    template <class Visit>
    void forEachPixel(const Region& region, Visit visit) const {
        for (int r = 0; r < region.height; ++r) {
            const std::ptrdiff_t row = (region.y0 + r) * stride_ + region.x0;
            for (int j = 0; j < region.width; ++j) visit(row + j);
        }
    }

    // Each row is tested against the pixel just before its own start, so the rows of a fill may
    // differ in colour, but one unequal pixel rules it out.
    bool fillIsExact(const Region& region) const {
        for (int r = 0; r < region.height; ++r) {
            const std::ptrdiff_t row = (region.y0 + r) * stride_ + region.x0;
            const Pixel value = source(row - 1);
            for (int j = 0; j < region.width; ++j) {
                if (target_[at(row + j)] != value) return false;
            }
        }
        return true;
    }

    // Must make the same choices in the same order as putPixel, or the mode would be picked by
    // sizes that are not the ones written.
    std::size_t pixelBits(Pixel predictor, Pixel value) const {
        if (value == predictor) return kSameBits;
        const std::uint16_t slot = family_.slotFor(predictor, value);
        return static_cast<std::size_t>(slot != kNoSlot ? deltaCodeBits(slot)
                                                        : Family::kEscapeBits);
    }

    void putPixel(BitWriter& bits, Pixel predictor, Pixel value) {
        if (value == predictor) {
            bits.put(1, kSameBits);
            return;
        }
        const std::uint16_t slot = family_.slotFor(predictor, value);
        if (slot != kNoSlot) {
            putDeltaCode(bits, slot);
        } else {
            family_.putEscape(bits, value);
        }
    }

    Family& family_;
    std::span<const Pixel> target_;
    std::vector<Pixel> view_;
    std::ptrdiff_t stride_;
};

// One coder serves the whole image, because its view_ must carry over from region to region.
template <class Family>
std::vector<std::uint8_t> codeRegions(Family& family,
                                      std::span<const typename Family::Pixel> pixels, int width,
                                      int height) {
    BitWriter bits;
    RegionCoder<Family> coder(family, pixels, width);
    forEachRegion(width, height, [&](const Region& region) { coder.code(bits, region); });
    return bits.finish();
}

// The sides are narrowed to 16 signed bits, so they must not exceed 32767. The callers set the
// type and version.
ImageHeader headerFor(int width, int height) {
    ImageHeader header;
    header.width = static_cast<std::int16_t>(width);
    header.height = static_cast<std::int16_t>(height);
    return header;
}

std::uint32_t nearestLevel(std::uint8_t value, int bits) {
    // The widening shifts left by 8 - bits, so the levels are multiples of that step.
    const int shift = 8 - bits;
    const std::uint32_t top = (1u << bits) - 1;
    // For 5 bits, 100 gives (100 + 4) >> 3 = 13, which stands for 104. Without the cap 255 would
    // give 32, one more than the field can hold, and spill into the next channel.
    return std::min<std::uint32_t>((value + (1u << (shift - 1))) >> shift, top);
}

}  // namespace

// Red takes the top 5 bits, green the middle 6 and blue the low 5: pure red becomes 31 << 11 =
// 0xF800.
std::vector<std::uint16_t> quantiseToRGB565(const RgbImage& image) {
    std::vector<std::uint16_t> pixels(image.rgb.size() / 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint8_t* p = &image.rgb[3 * i];
        pixels[i] = static_cast<std::uint16_t>(nearestLevel(p[0], 5) << 11 |
                                               nearestLevel(p[1], 6) << 5 | nearestLevel(p[2], 5));
    }
    return pixels;
}

// Three 6-bit levels fill 18 bits, so white is 0x3FFFF; this keeps values below the 2^18 that
// Family18 relies on.
std::vector<std::uint32_t> quantiseToRGB666(const RgbImage& image) {
    std::vector<std::uint32_t> pixels(image.rgb.size() / 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint8_t* p = &image.rgb[3 * i];
        pixels[i] =
            nearestLevel(p[0], 6) << 12 | nearestLevel(p[1], 6) << 6 | nearestLevel(p[2], 6);
    }
    return pixels;
}

std::vector<std::uint8_t> encodeLossless16(std::span<const std::uint16_t> pixels, int width,
                                           int height, bool useTableB) {
    Family16 family{Family16::indexFor(useTableB), {}};
    // Must run before the rest: it fills family.escapes, and the stream's length fixes the escape
    // offset.
    const std::vector<std::uint8_t> stream = codeRegions(family, pixels, width, height);

    ImageHeader header = headerFor(width, height);
    header.type = kType16Bit;
    header.tableSelectOrQp = useTableB ? kTableSelectB : 0;
    header.version = kVersion16;
    // Counted from the start of the file; with no escapes it equals the file's size.
    header.escapeOffset = static_cast<std::uint32_t>(kHeaderSize16 + stream.size());

    std::vector<std::uint8_t> file(kHeaderSize16);
    writeImageHeader(header, file);
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), family.escapes.begin(), family.escapes.end());
    return file;
}

std::vector<std::uint8_t> encodeLossless18(std::span<const std::uint32_t> pixels, int width,
                                           int height) {
    Family18 family;
    const std::vector<std::uint8_t> stream = codeRegions(family, pixels, width, height);

    ImageHeader header = headerFor(width, height);
    header.type = kType18Bit;
    header.version = kVersion18;

    // Sized to the header first, so that the header is written in place and the stream appended
    // behind it. No escape offset is set, as the escapes lie within the stream.
    std::vector<std::uint8_t> file(kHeaderSize18);
    writeImageHeader(header, file);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

}  // namespace vexa
