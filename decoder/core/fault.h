// SPDX-License-Identifier: BSD-2-Clause
// Why a decode failed and where: the one result that every stage of the core reports into.
//
// A decode keeps its first fault: later stages may fail as a consequence of it (a stream read on
// past a damaged block, say), and only the first one names the cause.
#pragma once

#include <cstdint>

namespace vexa::core {

enum class Reason : std::uint8_t {
    kNone,
    kNotVexa,
    kUnsupportedVersion,
    kUnsupportedCoding,
    kBadSize,
    kTruncated,
    kDamaged,
    kEscapeOutsideFile,
    kOverLimit,
    kNoMemory,
};

// What a fault's numbers are about, so that a message can name it.
enum class FaultSite : std::uint8_t {
    kNone,
    kHeader,       // truncated header: offset = file size, expected = header size
    kStreamBound,  // truncated: the sizes need at least expected bytes, the file has offset
    kBitstream,    // truncated or damaged inside the bitstream, at a block
    kEscape,       // an escaped pixel at offset, outside the file of expected bytes
    kType,         // unsupported coding: value = the type byte
    kVersion,      // value = the version byte, expected = the version of the family
    kSize,         // value = width, expected = height
    kQp,           // damaged: value = qp
    kPixels,       // over the limit: value = pixels, expected = the limit
    kMemory,       // over the limit or no memory: value = bytes asked for, expected = the limit
};

struct Fault {
    Reason reason = Reason::kNone;
    FaultSite site = FaultSite::kNone;
    std::uint64_t offset = 0;    // byte of the file where it was found; 0 when none applies
    std::int64_t value = 0;      // see FaultSite
    std::uint64_t expected = 0;  // see FaultSite
    std::int32_t blockX = -1;    // the 4 x 4 block being decoded, or -1
    std::int32_t blockY = -1;

    explicit operator bool() const { return reason != Reason::kNone; }
};

inline Fault noMemory(std::uint64_t bytes) {
    return {.reason = Reason::kNoMemory,
            .site = FaultSite::kMemory,
            .value = static_cast<std::int64_t>(bytes)};
}

// Records f unless a fault is recorded already. Returns false, so that a check can end with
// `return keepFirst(fault, {...});`.
inline bool keepFirst(Fault& fault, const Fault& f) {
    if (!fault) fault = f;
    return false;
}

}  // namespace vexa::core
