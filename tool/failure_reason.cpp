// SPDX-License-Identifier: BSD-2-Clause
#include "tool/failure_reason.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "vexa/vexa.h"

namespace vexa {
namespace {

// Builds the reason texts and prints the failure line. Most texts join fixed words to the system's
// message for an errno value. decodeFailureReason does more: it decodes the file again for the
// decoder's own message, and turns to imageMemoryReason when memory is the only cause left.
struct DecoderDeleter {
    void operator()(vexa_decoder* decoder) const { vexa_decoder_free(decoder); }
};

// Drops the band, as the second decode is run for its status and message alone.
int ignoreBand(void*, std::uint32_t, std::uint32_t, const std::uint8_t*, std::size_t) {
    return 0;
}

std::string sizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string imageMemoryReason(std::span<const std::uint8_t> file) {
    vexa_info info{};
    // Without a readable header there is no size to name, so the text stays general.
    if (vexa_probe(file.data(), file.size(), &info) != VEXA_OK) return "out of memory";
    return "out of memory: no room for the " + sizeText(info.width, info.height) + " image";
}

}  // namespace

std::string decodeFailureReason(std::span<const std::uint8_t> file) {
    const std::unique_ptr<vexa_decoder, DecoderDeleter> decoder(vexa_decoder_new(nullptr));
    if (!decoder) return imageMemoryReason(file);
    // The native layout needs no widening, so the second decode asks for the least memory.
    vexa_info info{};
    // When the probe fails there is no native format to ask for; RGB888 takes its place so that
    // the decode still runs and can name the fault.
    const vexa_format format = vexa_probe(file.data(), file.size(), &info) == VEXA_OK
                                   ? info.native_format
                                   : VEXA_FORMAT_RGB888;
    const vexa_status status =
        vexa_decode_bands(decoder.get(), file.data(), file.size(), format, 0, ignoreBand, nullptr);
    if (status == VEXA_OK || status == VEXA_ERROR_NO_MEMORY) return imageMemoryReason(file);
    // The text goes into the returned string before the decoder is freed at the end of the scope.
    return vexa_decoder_message(decoder.get());
}

std::string conversionMemoryReason(int width, int height) {
    return "out of memory: no room for the converted pixels of the " + sizeText(width, height) +
           " image";
}

std::string cannotRead(int error) {
    return std::string("cannot read: ") + std::strerror(error);
}

std::string cannotCreate(const std::string& path, int error) {
    return "cannot create " + path + ": " + std::strerror(error);
}

std::string cannotWrite(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

void printFailure(const char* path, const std::string& reason) {
    // Standard output first, so that on a terminal the two streams read in order.
    std::fflush(stdout);
    std::fprintf(stderr, "VexaToBmp: %s: %s\n", path, reason.c_str());
}

}  // namespace vexa
