// SPDX-License-Identifier: BSD-2-Clause
// The owning buffer type of the decoder's C++ functions: what they allocate is released by memFree.
#pragma once

#include <memory>

#include <vexa/export.h>

namespace vexa {

VEXA_API void memFree(void* pointer);

struct MemFreeDeleter {
    void operator()(void* pointer) const noexcept { memFree(pointer); }
};

template <class T>
using OwnedBuffer = std::unique_ptr<T[], MemFreeDeleter>;

}  // namespace vexa
