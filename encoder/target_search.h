// SPDX-License-Identifier: BSD-2-Clause
// Lossy encoding at a qp found for a target: PSNR falls and size shrinks as qp rises, so a
// bisection over qp 1..51 finds the qp in about six encodings, each measured by the encoder's own
// reconstruction. qp 0 is never tried: its escapes carry no magnitude.
#pragma once

#include <functional>

#include "encoder/encoder.h"

namespace vexa {

// Lossy at qp, with the PSNR of the pixels the decoder will give back.
EncodeResult encodeLossyAt(const RgbImage& image, const EncodeOptions& options, int qp,
                           const std::function<void(double)>& progress);

// The largest qp whose PSNR reaches options.targetPsnr: the smallest such file.
EncodeResult searchQpForPsnr(const RgbImage& image, const EncodeOptions& options);

// The smallest qp whose file fits in options.targetBytes: the best quality within them.
EncodeResult searchQpForBytes(const RgbImage& image, const EncodeOptions& options);

}  // namespace vexa
