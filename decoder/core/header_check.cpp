// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/core/header_check.h"

#include <algorithm>

#include "decoder/lossy16/lossy_context.h"
#include "decoder/stream_bounds.h"

namespace vexa::core {
namespace {

// Turns the first bytes of a file into either a Fault naming the first failed check or a filled
// CheckedHeader. checkFile runs the chain: magic, type byte, family header, then qp for the 16-bit
// family, each step relying on the bytes the earlier ones proved present. The functions keep no
// state and return an empty Fault on success. checkStreamBound stands outside the chain and weighs
// the file's length against the header's sizes.
constexpr std::size_t kSizesEnd = 8;  // magic, width and height
constexpr std::size_t kWidthOffset = 4;
constexpr std::size_t kVersionOffset = 11;

std::size_t headerSizeOf(ImageType family) {
    return family == kType18Bit ? kHeaderSize18 : kHeaderSize16;
}

}  // namespace

Fault checkMagic(std::span<const std::uint8_t> file) {
    // The length test comes first so that std::equal never reads past a short file. Under four
    // bytes, even an empty file, the result is kNotVexa; four to seven bytes with the right magic
    // give kTruncated.
    const bool magic =
        file.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), file.begin());
    if (!magic)
        return {.reason = Reason::kNotVexa, .value = static_cast<std::int64_t>(file.size())};
    if (file.size() < kSizesEnd) {
        return {.reason = Reason::kTruncated,
                .site = FaultSite::kHeader,
                .offset = file.size(),
                .expected = kSizesEnd};
    }
    return {};
}

Fault checkFamilyHeader(std::span<const std::uint8_t> file, const ImageHeader& header,
                        ImageType family) {
    const std::size_t headerSize = headerSizeOf(family);
    // Must come before the version test: readImageHeader yields 0 for bytes that are absent, so a
    // cut header would otherwise be reported as a wrong version. A 14-byte file passes for the
    // 18-bit family (12) and fails for the 16-bit one (16).
    if (file.size() < headerSize) {
        return {.reason = Reason::kTruncated,
                .site = FaultSite::kHeader,
                .offset = file.size(),
                .expected = headerSize};
    }
    const std::uint8_t version = family == kType18Bit ? kVersion18 : kVersion16;
    if (header.version != version) {
        return {.reason = Reason::kUnsupportedVersion,
                .site = FaultSite::kVersion,
                .offset = kVersionOffset,
                .value = header.version,
                .expected = version};
    }
    // The sizes are signed 16-bit values, so a stored 0x8000 arrives as -32768 and is refused
    // here.
    if (header.width <= 0 || header.height <= 0) {
        return {.reason = Reason::kBadSize,
                .site = FaultSite::kSize,
                .offset = kWidthOffset,
                .value = header.width,
                .expected = static_cast<std::uint64_t>(static_cast<std::int64_t>(header.height))};
    }
    return {};
}

Fault checkQp(const ImageHeader& header) {
    // In a lossless file the same byte selects a table, so it is not held to the qp limit. kMaxQp
    // itself passes.
    if (header.lossyFlag == 0 || header.tableSelectOrQp <= kMaxQp) return {};
    return {.reason = Reason::kDamaged,
            .site = FaultSite::kQp,
            .offset = kQpOffset,
            .value = header.tableSelectOrQp,
            .expected = kMaxQp};
}

Fault checkStreamBound(const ImageHeader& header, ImageType family, std::size_t fileSize) {
    if (streamCanHold(header, family, fileSize)) return {};
    // Rounds the bits up to whole bytes: 17 bits take (17 + 7) / 8 = 3 bytes, so a 16-bit family
    // file needs 16 + 3 = 19.
    const std::size_t needed = headerSizeOf(family) + (minimumStreamBits(header, family) + 7) / 8;
    return {.reason = Reason::kTruncated,
            .site = FaultSite::kStreamBound,
            .offset = fileSize,
            .expected = needed};
}

Fault checkFile(std::span<const std::uint8_t> file, CheckedHeader& checked) {
    if (const Fault fault = checkMagic(file)) return fault;
    // checkMagic vouches for eight bytes only, and the type is the ninth.
    if (file.size() <= kTypeOffset) {
        return {.reason = Reason::kTruncated,
                .site = FaultSite::kHeader,
                .offset = file.size(),
                .expected = kTypeOffset + 1};
    }
    const std::uint8_t type = file[kTypeOffset];
    if (type != kType16Bit && type != kType18Bit) {
        return {.reason = Reason::kUnsupportedCoding,
                .site = FaultSite::kType,
                .offset = kTypeOffset,
                .value = type};
    }
    const auto family = static_cast<ImageType>(type);
    const ImageHeader header = readImageHeader(file);
    if (const Fault fault = checkFamilyHeader(file, header, family)) return fault;
    if (family == kType16Bit) {
        if (const Fault fault = checkQp(header)) return fault;
    }
    // Written only once every check has passed, so on a fault the caller's struct keeps its old
    // contents.
    checked.header = header;
    checked.family = family;
    // The lossy flag counts only in the 16-bit family, where any nonzero value means lossy.
    checked.coding = family == kType18Bit    ? Coding::kLossless18
                     : header.lossyFlag != 0 ? Coding::kLossy16
                                             : Coding::kLossless16;
    checked.width = static_cast<std::size_t>(header.width);
    checked.height = static_cast<std::size_t>(header.height);
    return {};
}

}  // namespace vexa::core
