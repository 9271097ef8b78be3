// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/memory.h"

#include <cstring>
#include <limits>

namespace vexa {

void* memAlloc(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

void memFree(void* pointer) {
    std::free(pointer);
}

void memCopy(void* destination, const void* source, std::size_t count) {
    if (count != 0) std::memcpy(destination, source, count);
}

std::optional<std::size_t> checkedProduct(std::size_t count, std::size_t size) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return std::nullopt;
    return count * size;
}

void* memAllocZeroed(std::size_t count, std::size_t elementSize) {
    if (!checkedProduct(count, elementSize)) return nullptr;
    // calloc hands out pages that are already zero, which matters for multi-gigabyte images.
    return std::calloc(count == 0 ? 1 : count, elementSize == 0 ? 1 : elementSize);
}

}  // namespace vexa
