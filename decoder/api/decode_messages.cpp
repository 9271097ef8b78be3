// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/api/decode_messages.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vexa::api {

// Turns a fault record into one line of English held in a fixed buffer. The reason picks the
// wording and, where one reason covers several cases, the site or the value narrows it. Constant
// texts are copied in and texts with numbers are formatted in; both ways leave the buffer
// terminated and cut what does not fit. The fault's few fields change meaning with the reason, so
// a wording and the code that fills the fault have to change together.
void Message::set(const char* text) {
    // One byte is kept back for the terminator, so at most 199 of the 200 bytes hold text.
    const std::size_t length = std::min(std::strlen(text), text_.size() - 1);
    std::memcpy(text_.data(), text, length);
    text_[length] = '\0';
}

// vsnprintf terminates the text itself and returns the length it wanted, so a result of 200 or
// more means a cut message, which is kept.
void Message::printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The analyzer of clang-tidy 14 loses the va_start above when it checks several files in one
    // run, and only then.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int written = std::vsnprintf(text_.data(), text_.size(), format, arguments);
    va_end(arguments);
    // An encoding error leaves no half-written message.
    if (written < 0) clear();
}

namespace {

using core::FaultSite;
using core::Reason;

constexpr int kOldEncoderType = 3;

void describeTruncation(const core::Fault& f, Message& message) {
    // The default case takes every site without a case of its own, so a new site would be reported
    // by its block unless it is added here.
    switch (f.site) {
        case FaultSite::kHeader:
            message.printf("truncated: the header ends at byte %" PRIu64 " of %" PRIu64, f.offset,
                           f.expected);
            return;
        case FaultSite::kStreamBound:
            message.printf("truncated: the data ends at byte %" PRIu64 " of at least %" PRIu64
                           " that the image's sizes need",
                           f.offset, f.expected);
            return;
        default:
            message.printf("truncated: the data ends at byte %" PRIu64 ", in block (%d, %d)",
                           f.offset, f.blockX, f.blockY);
            return;
    }
}

}  // namespace

void describe(const core::Fault& f, Message& message) {
    // With no default, a reason that has no case would leave the text of an earlier call in the
    // message.
    switch (f.reason) {
        case Reason::kNone:
            message.clear();
            return;
        case Reason::kNotVexa:
            message.set(f.value == 0 ? "not a Vexa file: the file is empty"
                                     : "not a Vexa file: no VXIM magic at byte 0");
            return;
        case Reason::kUnsupportedVersion:
            message.printf("unsupported version: %" PRId64 " at byte 11, this family's is %" PRIu64,
                           f.value, f.expected);
            return;
        case Reason::kUnsupportedCoding:
            if (f.value == kOldEncoderType) {
                message.set("unsupported coding: type 3, an image made by an old encoder");
            } else {
                message.printf("unsupported coding: type %" PRId64, f.value);
            }
            return;
        case Reason::kBadSize:
            // Here value and expected are the two dimensions, not a found and an allowed number.
            // The cast prints a negative dimension as such: -1 stored in the unsigned field comes
            // out as -1, not as 18446744073709551615.
            message.printf("bad size: %" PRId64 " x %" PRId64, f.value,
                           static_cast<std::int64_t>(f.expected));
            return;
        case Reason::kTruncated:
            describeTruncation(f, message);
            return;
        case Reason::kDamaged:
            // Only the qp wording uses value and expected; the other takes its place from the
            // block and the offset.
            if (f.site == FaultSite::kQp) {
                message.printf("damaged data: qp %" PRId64 " at byte 10 is above %" PRIu64, f.value,
                               f.expected);
            } else {
                message.printf(
                    "damaged data at block (%d, %d): a coefficient run passes the "
                    "block's last position (bitstream byte %" PRIu64 ")",
                    f.blockX, f.blockY, f.offset);
            }
            return;
        case Reason::kEscapeOutsideFile:
            message.printf(
                "escape stream outside the file: block (%d, %d) needs an escaped pixel "
                "at byte %" PRIu64 ", the file ends at byte %" PRIu64,
                f.blockX, f.blockY, f.offset, f.expected);
            return;
        case Reason::kOverLimit:
            if (f.site == FaultSite::kPixels) {
                message.printf("over the limit: %" PRId64 " pixels, the limit is %" PRIu64, f.value,
                               f.expected);
            } else {
                message.printf("over the limit: %" PRId64 " bytes of memory, the limit is %" PRIu64,
                               f.value, f.expected);
            }
            return;
        case Reason::kNoMemory:
            message.printf("no memory: %" PRId64 " bytes could not be allocated", f.value);
            return;
    }
}

}  // namespace vexa::api
