// SPDX-License-Identifier: BSD-2-Clause
#include "tool/netpbm_output.h"

namespace vexa {
namespace {

// Builds the text that goes before the samples in PPM and PAM files. Both headers take their
// largest sample value from maximum: 65535 for 16 bits, 255 for any other depth.
std::string maximum(const RgbRows& image) {
    return image.bitsPerSample == 16 ? "65535" : "255";
}

}  // namespace

std::string ppmHeader(const RgbRows& image) {
    return "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n" +
           maximum(image) + "\n";
}

std::string pamHeader(const RgbRows& image) {
    return "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
           "\nDEPTH 3\nMAXVAL " + maximum(image) + "\nTUPLTYPE RGB\nENDHDR\n";
}

}  // namespace vexa
