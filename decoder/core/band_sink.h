// SPDX-License-Identifier: BSD-2-Clause
// Where a decode that streams hands each finished band of rows, in the coding's native layout
// (RGB565 values or 18RGB bytes, rows back to back), so that no caller needs the whole image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/core/function_ref.h"

namespace vexa::core {

// (first row, row count, the band's bytes)
using BandSink = FunctionRef<void(std::size_t, std::size_t, std::span<const std::uint8_t>)>;

}  // namespace vexa::core
