// SPDX-License-Identifier: BSD-2-Clause
#include "cli/file_check.h"

#include <algorithm>

namespace vexa::cli {
namespace {

// The C interface gives where the streams end but not where they start: the header's length
// and the escape stream's offset field are read here.
constexpr std::uint64_t kHeaderBytes16 = 16;
constexpr std::uint64_t kHeaderBytes18 = 12;
constexpr std::size_t kEscapeOffsetField = 12;

std::uint64_t escapeStart(std::span<const std::uint8_t> file) {
    std::uint64_t offset = 0;
    for (std::size_t k = 0; k < 4 && kEscapeOffsetField + k < file.size(); ++k) {
        offset |= std::uint64_t{file[kEscapeOffsetField + k]} << (8 * k);
    }
    return offset;
}

int ignoreBand(void*, std::uint32_t, std::uint32_t, const std::uint8_t*, std::size_t) {
    return 0;
}

std::uint64_t span(std::uint64_t start, std::uint64_t end) {
    return end > start ? end - start : 0;
}

}  // namespace

FileCheck checkFile(vexa_decoder* decoder, std::span<const std::uint8_t> file) {
    FileCheck check;
    vexa_info info{};
    if (vexa_probe(file.data(), file.size(), &info) == VEXA_OK) check.info = info;
    // The native layout needs no widening: the cheapest full decode.
    const vexa_format format = check.info ? info.native_format : VEXA_FORMAT_RGB888;
    check.status =
        vexa_decode_bands(decoder, file.data(), file.size(), format, 0, ignoreBand, nullptr);
    check.message = vexa_decoder_message(decoder);
    vexa_decoder_report(decoder, &check.report);
    if (check.info) {
        const bool wide = info.coding == VEXA_CODING_LOSSLESS18;
        check.bitstreamBytes =
            span(wide ? kHeaderBytes18 : kHeaderBytes16, check.report.bitstream_end);
        if (info.coding == VEXA_CODING_LOSSLESS16) {
            check.escapeBytes = span(escapeStart(file), check.report.escape_end);
        }
    }
    return check;
}

}  // namespace vexa::cli
