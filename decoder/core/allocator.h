// SPDX-License-Identifier: BSD-2-Clause
// The memory of one decode: the caller's allocator when one is given, else the memory services.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "decoder/memory.h"

namespace vexa::core {

struct Allocator {
    void* (*alloc)(void* user, std::size_t size) = nullptr;
    void (*free)(void* user, void* pointer) = nullptr;
    void* user = nullptr;

    // size zero-filled bytes, or null. The system's zero-filled pages need no clearing pass; a
    // caller's allocator makes no promise about its memory, so it is cleared here.
    void* allocateZeroed(std::size_t size) const {
        if (alloc == nullptr) return memAllocZeroed(size, 1);
        void* memory = alloc(user, size == 0 ? 1 : size);
        if (memory != nullptr) std::memset(memory, 0, size);
        return memory;
    }

    void release(void* pointer) const {
        if (pointer == nullptr) return;
        if (free == nullptr) {
            memFree(pointer);
        } else {
            free(user, pointer);
        }
    }
};

// count zero-filled elements of T from an allocator, released with it.
template <class T>
class Scratch {
  public:
    Scratch() = default;
    Scratch(const Allocator& allocator, std::size_t count) : allocator_(&allocator) {
        const auto size = checkedProduct(count, sizeof(T));
        if (!size) return;
        data_ = static_cast<T*>(allocator.allocateZeroed(*size));
        if (data_ != nullptr) count_ = count;
    }
    Scratch(Scratch&& other) noexcept
        : allocator_(other.allocator_),
          data_(std::exchange(other.data_, nullptr)),
          count_(std::exchange(other.count_, 0)) {}
    Scratch& operator=(Scratch&& other) noexcept {
        std::swap(allocator_, other.allocator_);
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        return *this;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        if (allocator_ != nullptr) allocator_->release(data_);
    }

    explicit operator bool() const { return data_ != nullptr; }
    std::span<T> span() const { return {data_, count_}; }
    T* data() const { return data_; }
    // Hands the memory to the caller, who releases it with the same allocator.
    T* release() { return std::exchange(data_, nullptr); }

  private:
    const Allocator* allocator_ = nullptr;
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

// The bytes that count elements of T take, when that fits in size_t.
template <class T>
std::optional<std::size_t> bytesFor(std::size_t count) {
    return checkedProduct(count, sizeof(T));
}

}  // namespace vexa::core
