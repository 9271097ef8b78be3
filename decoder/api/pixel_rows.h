// SPDX-License-Identifier: BSD-2-Clause
// Rows of native pixels (RGB565 values or 18RGB bytes) into the pixel formats of the C interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa/vexa.h"

namespace vexa::api {

// Converts count native pixels, a row or rows packed tightly (wide: 18RGB, else RGB565 values,
// low byte first), into format at out, which holds count * vexa_format_bytes_per_pixel(format)
// bytes. format is one that the native layout can give.
void convertPixels(const std::uint8_t* native, bool wide, std::size_t count, vexa_format format,
                   bool replicate, std::uint8_t* out);

// The native bytes of a mid-grey pixel (every channel at half intensity).
void fillGrey(std::uint8_t* native, bool wide, std::size_t pixels);

}  // namespace vexa::api
