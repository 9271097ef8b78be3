// SPDX-License-Identifier: BSD-2-Clause
// vexa: the Vexa command line, with the conventions of the other image tools.
#include "cli/command_line.h"
#include "cli/decode_command.h"
#include "cli/encode_command.h"
#include "cli/info_command.h"
#include "tool/platform.h"

int main(int argc, char** argv) {
    using namespace vexa::cli;
    // A file size limit then fails the write with its reason instead of ending the process.
    vexa::platform::reportFileSizeLimitAsWriteError();
    const ParsedCommand command = parseCommandLine(argc, argv);
    if (const auto* decode = std::get_if<DecodeOptions>(&command)) return runDecode(*decode);
    if (const auto* info = std::get_if<InfoOptions>(&command)) return runInfo(*info);
    if (const auto* encode = std::get_if<EncodeCommandOptions>(&command)) return runEncode(*encode);
    return std::get<int>(command);
}
