// SPDX-License-Identifier: BSD-2-Clause
// Marks the functions that the shared decoder library exports; everything else stays hidden.
// VEXA_SHARED is set for users of the shared library (the CMake target and the .pc file carry
// it), VEXA_BUILDING while the library itself compiles; vexa.h reads the same two.
#pragma once

#if defined(VEXA_SHARED)
#if defined(_WIN32)
#if defined(VEXA_BUILDING)
#define VEXA_API __declspec(dllexport)
#else
#define VEXA_API __declspec(dllimport)
#endif
#else
#define VEXA_API __attribute__((visibility("default")))
#endif
#else
#define VEXA_API
#endif
