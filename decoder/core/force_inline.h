// SPDX-License-Identifier: BSD-2-Clause
// Inlining that the compiler's own weighing refuses but a profile asks for: a small function
// called from the hottest loop, whose call costs more than its body.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#define VEXA_FORCE_INLINE __forceinline
#else
#define VEXA_FORCE_INLINE [[gnu::always_inline]] inline
#endif

// Everything the function calls compiled into it, where the compiler can.
#if defined(__GNUC__)
#define VEXA_FLATTEN [[gnu::flatten]]
#else
#define VEXA_FLATTEN
#endif

// A rare path kept out of its caller, so that the caller's hot loop stays small.
#if defined(_MSC_VER) && !defined(__clang__)
#define VEXA_NO_INLINE __declspec(noinline)
#else
#define VEXA_NO_INLINE [[gnu::noinline]]
#endif
