// SPDX-License-Identifier: BSD-2-Clause
// VexaEncode: one PNG or BMP image in, one Vexa file out.
//
// Messages go to standard error. The output is written to a temporary file beside it and renamed
// into place, so a failed run leaves no output and no half-written file.
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/image_reader.h"
#include "tool/replacing_file.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: VexaEncode [--mode lossless16|lossless18|lossy] [--qp N] [--table auto|a|b]"
    " [--size-limit N] INPUT OUTPUT\n"
    "\n"
    "Encodes a PNG (8-bit grey, RGB or RGBA; alpha is dropped) or a 24- or 32-bit BMP image\n"
    "into a Vexa file.\n"
    "\n"
    "  --mode M    lossless16 (default): RGB565, exact after each channel is rounded to 5, 6\n"
    "              and 5 bits; lossless18: RGB666, 6 bits per channel; lossy: RGB565 planes\n"
    "              coded by a 4x4 transform\n"
    "  --qp N      lossy quantiser parameter, 0 to 51 (default 24; lower is finer)\n"
    "  --table T   lossless16 delta table: auto (default; tries both, keeps the smaller), a, b\n"
    "  --size-limit N\n"
    "              refuse images of more than N pixels, from their headers (a suffix k, M or G\n"
    "              counts thousands, millions or billions); default: any up to 32767 x 32767\n"
    "  --help      print this text\n"
    "  --version   print the version\n";

struct Arguments {
    vexa::EncodeOptions options;
    std::size_t maxPixels = vexa::kNoPixelLimit;
    std::string input;
    std::string output;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "VexaEncode: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'VexaEncode --help'.\n");
    return kExitUsage;
}

std::optional<int> parseQp(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// A count of pixels: digits, then optionally k, M or G for thousands, millions or billions.
std::optional<std::size_t> parsePixelCount(std::string_view text) {
    std::size_t scale = 1;
    if (!text.empty()) {
        const char suffix = text.back();
        scale = suffix == 'k' ? 1000 : suffix == 'M' ? 1000000 : suffix == 'G' ? 1000000000 : 1;
        if (scale != 1) text.remove_suffix(1);
    }
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    if (value > std::numeric_limits<std::size_t>::max() / scale) return std::nullopt;
    return value * scale;
}

// Parses the command line into arguments, or returns the exit status of a run that ends here.
std::optional<int> parseArguments(int argc, char** argv, Arguments& arguments) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitSuccess;
        }
        if (arg == "--version") {
            std::printf("VexaEncode %s\n", VEXA_VERSION);
            return kExitSuccess;
        }
        if (arg == "--") {
            for (++i; i < argc; ++i) paths.emplace_back(argv[i]);
            break;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            // Options take their value as the next argument or after '='.
            std::string_view name = arg;
            std::optional<std::string_view> value;
            if (const auto equals = arg.find('='); equals != std::string_view::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
            }
            if (name != "--mode" && name != "--qp" && name != "--table" && name != "--size-limit") {
                return usageError("unknown option '" + std::string(arg) + "'");
            }
            if (!value) {
                if (i + 1 >= argc) return usageError(std::string(name) + " needs a value");
                value = argv[++i];
            }
            if (name == "--mode") {
                if (*value == "lossless16") {
                    arguments.options.mode = vexa::EncodeMode::kLossless16;
                } else if (*value == "lossless18") {
                    arguments.options.mode = vexa::EncodeMode::kLossless18;
                } else if (*value == "lossy") {
                    arguments.options.mode = vexa::EncodeMode::kLossy;
                } else {
                    return usageError("unknown mode '" + std::string(*value) +
                                      "' (lossless16, lossless18 or lossy)");
                }
            } else if (name == "--size-limit") {
                const std::optional<std::size_t> pixels = parsePixelCount(*value);
                if (!pixels) {
                    return usageError(
                        "the size limit must be a whole number of pixels, optionally followed by "
                        "k, M or G, not '" +
                        std::string(*value) + "'");
                }
                arguments.maxPixels = *pixels;
            } else if (name == "--qp") {
                const std::optional<int> qp = parseQp(*value);
                if (!qp || *qp < 0 || *qp > 51) {
                    return usageError("qp must be a whole number from 0 to 51, not '" +
                                      std::string(*value) + "'");
                }
                arguments.options.qp = *qp;
            } else {
                if (*value == "auto") {
                    arguments.options.table = vexa::TableChoice::kAutomatic;
                } else if (*value == "a") {
                    arguments.options.table = vexa::TableChoice::kA;
                } else if (*value == "b") {
                    arguments.options.table = vexa::TableChoice::kB;
                } else {
                    return usageError("unknown table '" + std::string(*value) + "' (auto, a or b)");
                }
            }
            continue;
        }
        paths.emplace_back(arg);
    }
    if (paths.size() != 2) return usageError("needs an INPUT and an OUTPUT path");
    arguments.input = paths[0];
    arguments.output = paths[1];
    return std::nullopt;
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    const auto canonicalA = std::filesystem::weakly_canonical(a, error);
    if (error) return a == b;
    const auto canonicalB = std::filesystem::weakly_canonical(b, error);
    return error ? a == b : canonicalA == canonicalB;
}

// Writes bytes to a new temporary file beside path and renames it into place; "" or a reason.
std::string writeReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    vexa::ReplacingFile output;
    int error = output.create(path);
    if (error == 0) {
        const std::array<std::span<const std::uint8_t>, 1> blocks = {std::span(bytes)};
        error = output.writeAndReplace(blocks);
    }
    return error == 0 ? std::string() : std::strerror(error);
}

int run(int argc, char** argv) {
    Arguments arguments;
    if (const std::optional<int> status = parseArguments(argc, argv, arguments)) return *status;
    if (samePath(arguments.input, arguments.output)) {
        return usageError("OUTPUT must differ from INPUT");
    }
    std::string error;
    const std::optional<vexa::RgbImage> image =
        vexa::readImageFile(arguments.input, &error, arguments.maxPixels);
    if (!image) {
        std::fprintf(stderr, "VexaEncode: cannot read '%s': %s\n", arguments.input.c_str(),
                     error.c_str());
        return kExitFailure;
    }
    if (image->width > vexa::kMaxImageSide || image->height > vexa::kMaxImageSide) {
        std::fprintf(stderr, "VexaEncode: '%s' is %d x %d pixels; sides over %d do not fit\n",
                     arguments.input.c_str(), image->width, image->height, vexa::kMaxImageSide);
        return kExitFailure;
    }
    const std::vector<std::uint8_t> file = vexa::encodeImage(*image, arguments.options);
    if (file.empty()) {
        std::fprintf(stderr, "VexaEncode: cannot encode '%s'\n", arguments.input.c_str());
        return kExitFailure;
    }
    error = writeReplacing(arguments.output, file);
    if (!error.empty()) {
        std::fprintf(stderr, "VexaEncode: cannot write '%s': %s\n", arguments.output.c_str(),
                     error.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
