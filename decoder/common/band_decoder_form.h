// SPDX-License-Identifier: BSD-2-Clause
// Which build of the lossless band decoder a decode runs. The block decoders are bound by the
// chain of shifts from one code to the next; baseline x86-64 shifts by a variable count through
// cl, several micro-operations each, where BMI2's shlx and shrx are one.
#pragma once

#include "decoder/core/processor_simd.h"
#include "decoder/core/simd_choice.h"

// GCC only: clang 14 leaves the block decoders out of the flattened function, so that its BMI2
// build would call the baseline ones.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
#define VEXA_BMI2_BAND_DECODER 1
#endif

namespace vexa {

enum class BandDecoderForm { kBaseline, kBmi2 };

// The BMI2 build where this build has one and the processor runs it, unless VEXA_SIMD=scalar.
// Asked once per decode and handed down, so that nothing is cached.
inline BandDecoderForm chosenBandDecoderForm() {
#ifdef VEXA_BMI2_BAND_DECODER
    if (core::simdAllowed() && core::askProcessorSimd().bmi2) return BandDecoderForm::kBmi2;
#endif
    return BandDecoderForm::kBaseline;
}

// Whether this build has form and this processor runs it; for tests that run each form.
inline bool processorRunsBandDecoderForm(BandDecoderForm form) {
    if (form == BandDecoderForm::kBaseline) return true;
#ifdef VEXA_BMI2_BAND_DECODER
    return core::askProcessorSimd().bmi2;
#else
    return false;
#endif
}

}  // namespace vexa
