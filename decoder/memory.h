// SPDX-License-Identifier: BSD-2-Clause
// Memory services of the decoder library; the owning buffer type is in vexa/owned_buffer.h.
#pragma once

#include "vexa/owned_buffer.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>

namespace vexa {

void* memAlloc(std::size_t size);
void memCopy(void* destination, const void* source, std::size_t count);

// count * size, or nothing when the product does not fit in size_t.
std::optional<std::size_t> checkedProduct(std::size_t count, std::size_t size);

// A zero-filled buffer of count elements, or null when the size overflows or memory runs out.
void* memAllocZeroed(std::size_t count, std::size_t elementSize);

// Called with every zero-filled buffer of at least kLargeBufferSize bytes before its first use, so
// that the host can advise its system about it (a converter backs its image buffers with large
// pages, which saves most of the page faults of first use). None by default.
using LargeBufferHook = void (*)(void* buffer, std::size_t size);
inline constexpr std::size_t kLargeBufferSize = std::size_t{4} << 20;
void setLargeBufferHook(LargeBufferHook hook);

template <class T>
OwnedBuffer<T> allocateZeroed(std::size_t count) {
    return OwnedBuffer<T>(static_cast<T*>(memAllocZeroed(count, sizeof(T))));
}

}  // namespace vexa
