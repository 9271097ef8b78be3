// SPDX-License-Identifier: BSD-2-Clause
#include "cli/info_command.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/file_check.h"
#include "cli/input_file.h"
#include "cli/picture_decode.h"

namespace vexa::cli {
namespace {

// Checks Vexa files and prints one line for each, as text or JSON. runInfo creates one decoder and
// reuses it for every path: it reads the file whole, passes the bytes to checkFile, and gives the
// resulting FileCheck to textLine or jsonLine. Files that cannot be read are reported on standard
// error instead, and like invalid ones they turn the exit status to 1 without stopping the run.
struct DecoderDeleter {
    void operator()(vexa_decoder* decoder) const { vexa_decoder_free(decoder); }
};

// An empty result means the coding has neither a table nor a qp, and textLine then leaves out the
// comma too.
std::string tableOrQp(const vexa_info& info) {
    if (info.coding == VEXA_CODING_LOSSY16) return "qp " + std::to_string(info.qp);
    if (info.coding == VEXA_CODING_LOSSLESS16) return info.table == 1 ? "table B" : "table A";
    return "";
}

// The line has a shared start, then either the stream sizes of a valid file or the message and
// place of the fault.
std::string textLine(const std::string& path, const FileCheck& check) {
    std::string line = path + ": " + (check.status == VEXA_OK ? "OK" : "INVALID");
    if (check.info) {
        const vexa_info& info = *check.info;
        line += std::string(" ") + codingName(info.coding) + " " + std::to_string(info.width) +
                " x " + std::to_string(info.height);
        if (const std::string extra = tableOrQp(info); !extra.empty()) line += ", " + extra;
    }
    if (check.status == VEXA_OK) {
        line += ", bitstream " + std::to_string(check.bitstreamBytes) + " bytes";
        // Reads info without testing it: this relies on a file that decodes fully having also
        // passed the probe in checkFile.
        if (check.info->coding == VEXA_CODING_LOSSLESS16) {
            line += ", escape stream " + std::to_string(check.escapeBytes) + " bytes";
        }
        line += ", " + std::to_string(check.report.trailing_bytes) + " trailing bytes";
        return line;
    }
    // With a header the message follows the dimensions after a colon; without one it directly
    // follows INVALID.
    line += (check.info ? ": " : " ") + check.message;
    // An offset of 0 prints no place at all, and a negative block x leaves out the block. A full
    // suffix looks like " (fault at byte 40, block 3,2)".
    if (check.report.fault_offset != 0) {
        line += " (fault at byte " + std::to_string(check.report.fault_offset);
        if (check.report.fault_block_x >= 0) {
            line += ", block " + std::to_string(check.report.fault_block_x) + "," +
                    std::to_string(check.report.fault_block_y);
        }
        line += ")";
    }
    return line;
}

// The ordered JSON type keeps keys in insertion order, so the order of these assignments is the
// order in the output.
std::string jsonLine(const std::string& path, const FileCheck& check) {
    nlohmann::ordered_json line;
    line["path"] = path;
    line["valid"] = check.status == VEXA_OK;
    line["status"] = check.status == VEXA_OK ? "ok" : vexa_status_string(check.status);
    line["reason"] = check.message;
    // Without a readable header these keys are absent. With one, table and qp are both present,
    // and the one that does not apply to the coding is null.
    if (check.info) {
        const vexa_info& info = *check.info;
        line["coding"] = codingName(info.coding);
        line["width"] = info.width;
        line["height"] = info.height;
        line["table"] = info.coding == VEXA_CODING_LOSSLESS16 ? (info.table == 1 ? "B" : "A")
                                                              : nlohmann::ordered_json();
        line["qp"] = info.coding == VEXA_CODING_LOSSY16 ? nlohmann::ordered_json(info.qp)
                                                        : nlohmann::ordered_json();
    }
    line["bitstream_bytes"] = check.bitstreamBytes;
    line["escape_bytes"] = check.escapeBytes;
    line["bitstream_end"] = check.report.bitstream_end;
    line["escape_end"] = check.report.escape_end;
    line["trailing_bytes"] = check.report.trailing_bytes;
    line["rows_decoded"] = check.report.rows_decoded;
    if (check.status != VEXA_OK) {
        line["fault_offset"] = check.report.fault_offset;
    }
    // An indent of -1 keeps the object on one line. The replace handler substitutes invalid UTF-8,
    // which a path may contain, where the default handler would throw.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

int runInfo(const InfoOptions& options) {
    const std::unique_ptr<vexa_decoder, DecoderDeleter> decoder(vexa_decoder_new(nullptr));
    if (!decoder) {
        std::fprintf(stderr, "vexa: out of memory\n");
        return 1;
    }
    bool allValid = true;
    for (const std::string& path : options.paths) {
        ByteBuffer file;
        std::string reason;
        if (!readWholeFile(path, file, &reason)) {
            std::fprintf(stderr, "vexa: %s: %s\n", path.c_str(), reason.c_str());
            allValid = false;
            continue;
        }
        const FileCheck check = checkFile(decoder.get(), file.span());
        allValid = allValid && check.status == VEXA_OK;
        // Quiet hides only the valid files; the exit status has already been updated.
        if (options.quiet && check.status == VEXA_OK) continue;
        const std::string line = options.json ? jsonLine(path, check) : textLine(path, check);
        std::printf("%s\n", line.c_str());
    }
    return allValid ? 0 : 1;
}

}  // namespace vexa::cli
