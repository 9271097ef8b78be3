// SPDX-License-Identifier: BSD-2-Clause
// Writing an output: to standard output for "-", else to a temporary file renamed into place, so
// the output appears only once it is complete.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vexa::cli {

// "" on success, else the reason ("cannot write out/a.png: No space left on device"). Missing
// folders on the way to the output are created.
std::string writeOutputFile(const std::string& path,
                            std::span<const std::span<const std::uint8_t>> blocks);

// Whether both paths name one existing file (an output that would replace its own input).
bool isSameFile(const std::string& a, const std::string& b);

bool outputExists(const std::string& path);

// Gives the output the input's modification time; "" or the reason.
std::string copyModificationTime(const std::string& from, const std::string& to);

}  // namespace vexa::cli
