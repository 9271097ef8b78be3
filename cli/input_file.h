// SPDX-License-Identifier: BSD-2-Clause
// Reading a whole input file, or standard input for "-".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/byte_buffer.h"

namespace vexa::cli {

inline constexpr const char* kStandardStream = "-";

// The file's bytes, or false with the reason ("cannot read: No such file or directory").
bool readWholeFile(const std::string& path, ByteBuffer& bytes, std::string* reason);

// Whether the file starts with the format's magic bytes; reads only those.
bool startsWithVexaMagic(const std::string& path);

}  // namespace vexa::cli
