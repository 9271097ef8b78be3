// SPDX-License-Identifier: BSD-2-Clause
// An owned run of bytes that may be too large to allocate: creation reports failure instead of
// throwing, and the bytes start zeroed (calloc hands large sizes over as untouched pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace vexa::cli {

class ByteBuffer {
  public:
    ByteBuffer() = default;
    // False when the memory cannot be had; the buffer is then empty.
    bool allocate(std::size_t size) {
        bytes_.reset(static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
        size_ = bytes_ ? size : 0;
        capacity_ = size_;
        return bytes_ != nullptr;
    }
    // As allocate, but keeps the memory it holds when that is large enough; the bytes kept are
    // not cleared. A worker that reuses its buffers from file to file spares the process the
    // mapping, first-touch faults and unmapping of every large image, which threads of one
    // process pay for together.
    bool reuse(std::size_t size) {
        if (bytes_ && size <= capacity_) {
            size_ = size;
            return true;
        }
        return allocate(size);
    }
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }
    // Keeps the first size bytes (a file shorter than its announced size).
    void shrink(std::size_t size) {
        if (size < size_) size_ = size;
    }

  private:
    struct Free {
        void operator()(std::uint8_t* pointer) const { std::free(pointer); }
    };
    std::unique_ptr<std::uint8_t, Free> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// a * b, or nothing when it does not fit in size_t.
inline bool checkedMultiply(std::size_t a, std::size_t b, std::size_t* product) {
    if (b != 0 && a > SIZE_MAX / b) return false;
    *product = a * b;
    return true;
}

}  // namespace vexa::cli
