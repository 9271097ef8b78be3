// SPDX-License-Identifier: BSD-2-Clause
// The per-decode message of the C interface: a fixed buffer, so that reporting a fault never
// allocates, and the words that name each fault and where it lies.
#pragma once

#include <array>
#include <cstdarg>

#include "decoder/core/fault.h"

namespace vexa::api {

class Message {
  public:
    void clear() { text_[0] = '\0'; }
    void set(const char* text);
    // Formats like printf; a text longer than the buffer is cut.
    [[gnu::format(printf, 2, 3)]] void printf(const char* format, ...);
    const char* text() const { return text_.data(); }

  private:
    std::array<char, 200> text_{};
};

// "truncated: the data ends at byte 1834, in block (3, 7)" and the like.
void describe(const core::Fault& fault, Message& message);

}  // namespace vexa::api
