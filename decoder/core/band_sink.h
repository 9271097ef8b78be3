// SPDX-License-Identifier: BSD-2-Clause
// Where a decode that streams hands each finished band of rows, in the coding's native layout
// (RGB565 values or 18RGB bytes, rows back to back), so that no caller needs the whole image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexa::core {

// A reference to any callable taking (first row, row count, the band's bytes); it must outlive
// the sink.
class BandSink {
  public:
    template <class Take>
    explicit BandSink(Take& take)
        : object_(&take),
          call_([](void* object, std::size_t firstRow, std::size_t rows,
                   std::span<const std::uint8_t> bytes) {
              (*static_cast<Take*>(object))(firstRow, rows, bytes);
          }) {}

    void operator()(std::size_t firstRow, std::size_t rows,
                    std::span<const std::uint8_t> bytes) const {
        call_(object_, firstRow, rows, bytes);
    }

  private:
    void* object_;
    void (*call_)(void*, std::size_t, std::size_t, std::span<const std::uint8_t>);
};

}  // namespace vexa::core
