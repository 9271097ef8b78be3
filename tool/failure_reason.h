// SPDX-License-Identifier: BSD-2-Clause
// Why a conversion failed, worded as the vexa command line words it, for the converter's one line
// per failure on standard error ("VexaToBmp: photo.vxi: truncated: the data ends at byte 1834").
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vexa {

// Why the converter's decode of file gave no image. That decode says only that it failed, so the
// file is decoded once more, band by band, through the C interface, which names the fault; a file
// that decodes there was refused for lack of memory alone, not for its bytes.
std::string decodeFailureReason(std::span<const std::uint8_t> file);

// "out of memory: no room for the converted pixels of the 640 x 480 image"
std::string conversionMemoryReason(int width, int height);

// "cannot read: Permission denied" and the like, from an errno value.
std::string cannotRead(int error);
std::string cannotCreate(const std::string& path, int error);
std::string cannotWrite(const std::string& path, int error);

// Writes "VexaToBmp: <path>: <reason>" on standard error, after what standard output holds.
void printFailure(const char* path, const std::string& reason);

}  // namespace vexa
