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

template <class T>
OwnedBuffer<T> allocateZeroed(std::size_t count) {
    return OwnedBuffer<T>(static_cast<T*>(memAllocZeroed(count, sizeof(T))));
}

// The same left as the allocator gives it, for a result that is written whole: zeroing a large
// buffer only to overwrite it costs a pass over memory.
template <class T>
OwnedBuffer<T> allocateUninitialized(std::size_t count) {
    const auto size = checkedProduct(count, sizeof(T));
    if (!size) return nullptr;
    return OwnedBuffer<T>(static_cast<T*>(memAlloc(*size)));
}

}  // namespace vexa
