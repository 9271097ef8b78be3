// Marks the functions that the shared decoder library exports; everything else stays hidden.
#pragma once

#if defined(VEXA_DECODER_SHARED)
#if defined(_WIN32)
#if defined(VEXA_DECODER_BUILDING)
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
