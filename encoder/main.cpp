// SPDX-License-Identifier: BSD-2-Clause
// VexaEncode: one PNG or BMP image in, one Vexa file out.
//
// Messages go to standard error. The output is written to a temporary file beside it and renamed
// into place, so a failed run leaves no output and no half-written file.
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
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
#include "tool/platform.h"
#include "tool/replacing_file.h"

#include <unistd.h>

namespace {

// Status 2 covers whatever is refused from the command line, including an output that is the same
// file as the input; status 1 covers a picture that cannot be read, encoded or written.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The text is kept by hand beside parseArguments, so an option added, renamed or given another
// range there has to be changed here too.
constexpr const char* kUsage =
    "Usage: VexaEncode [--mode lossless16|lossless18|lossy|auto] [--qp N | --psnr DB | --size "
    "BYTES]\n"
    "                  [--table auto|a|b] [--size-limit N] [-j N] [--force] [-q | -v] "
    "[--progress]\n"
    "                  INPUT OUTPUT\n"
    "\n"
    "Encodes a PNG (8-bit grey, RGB or RGBA; alpha is dropped) or a 24- or 32-bit BMP image\n"
    "into a Vexa file.\n"
    "\n"
    "  --mode M    lossless16 (default): RGB565, exact after each channel is rounded to 5, 6\n"
    "              and 5 bits; lossless18: RGB666, 6 bits per channel; lossy: RGB565 planes\n"
    "              coded by a 4x4 transform; auto: lossless16 or lossy, whichever is smaller at\n"
    "              the quality asked for\n"
    "  --qp N      lossy quantiser parameter, 1 to 51 (default 24; lower is finer); 0 only with\n"
    "              --force\n"
    "  --psnr DB   lossy or auto: the smallest file whose PSNR reaches DB\n"
    "  --size B    lossy or auto: the best PSNR within B bytes\n"
    "  -j N        threads for lossy coding (default: one per core for pictures of 2 megapixels\n"
    "              or more, else one)\n"
    "  --force     encode at qp 0 all the same\n"
    "  -q          print no progress and no warnings\n"
    "  -v          print the coding, qp, size, bits per pixel and PSNR\n"
    "  --progress  show progress even when standard error is not a terminal\n"
    "  --table T   lossless16 delta table: auto (default; tries both, keeps the smaller), a, b\n"
    "  --size-limit N\n"
    "              refuse images of more than N pixels, from their headers (a suffix k, M or G\n"
    "              counts thousands, millions or billions); default: any up to 32767 x 32767\n"
    "  --help      print this text\n"
    "  --version   print the version\n";

// parseArguments fills this in as it goes, so after a refused command line it may be half filled
// and run does not use it. The progress callback inside options is not set by parsing; run
// installs it later.
struct Arguments {
    vexa::EncodeOptions options;
    std::size_t maxPixels = vexa::kNoPixelLimit;
    bool force = false;
    bool quiet = false;
    bool verbose = false;
    bool progress = false;
    std::string input;
    std::string output;
};

// Returns the exit status, so a caller can print and leave in one statement, whether it returns
// int or std::optional<int>.
int usageError(const std::string& message) {
    std::fprintf(stderr, "VexaEncode: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'VexaEncode --help'.\n");
    return kExitUsage;
}

// The whole text has to be a number: for "12x" from_chars stops at the x, end falls short of the
// text's end and the result is nullopt. Leading spaces and a plus sign are refused too, as is a
// minus sign for unsigned types. For double, from_chars accepts "inf" and "nan", so callers must
// check the range themselves.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Only the form is checked, so "1.5" fails at the dot while "99" passes; the caller tests the
// range.
std::optional<int> parseQp(std::string_view text) {
    return parseNumber<int>(text);
}

// A count of pixels: digits, then optionally k, M or G for thousands, millions or billions.
std::optional<std::size_t> parsePixelCount(std::string_view text) {
    std::size_t scale = 1;
    if (!text.empty()) {
        const char suffix = text.back();
        // Scale 1 doubles as "no suffix", in which case the last character stays in the text as a
        // digit. "2M" becomes "2" with scale 1000000, giving 2000000. "M" alone leaves an empty
        // text and "2K" keeps its K, and parseNumber refuses both.
        scale = suffix == 'k' ? 1000 : suffix == 'M' ? 1000000 : suffix == 'G' ? 1000000000 : 1;
        if (scale != 1) text.remove_suffix(1);
    }
    const std::optional<std::size_t> value = parseNumber<std::size_t>(text);
    // Dividing the limit instead of multiplying the value finds an overflow before it happens.
    // With a 64-bit size_t, 18446744073G is the largest count accepted with a G.
    if (!value || *value > std::numeric_limits<std::size_t>::max() / scale) return std::nullopt;
    return *value * scale;
}

// Parses the command line into arguments, or returns the exit status of a run that ends here.
std::optional<int> parseArguments(int argc, char** argv, Arguments& arguments) {
    // Paths are gathered wherever they stand and counted after the loop, so options may come
    // before, between or after them.
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes effect as soon as it is reached: an error in an earlier argument still wins, while
        // later arguments are not looked at. The text was asked for, so it goes to standard
        // output.
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitSuccess;
        }
        if (arg == "--version") {
            std::printf("VexaEncode %s\n", VEXA_VERSION);
            return kExitSuccess;
        }
        // Everything after "--" is a path, which allows file names that begin with a dash.
        if (arg == "--") {
            for (++i; i < argc; ++i) paths.emplace_back(argv[i]);
            break;
        }
        if (arg == "--force" || arg == "-q" || arg == "-v" || arg == "--progress") {
            // The last case stands for --progress without testing for it, so a flag added to the
            // condition above needs its own case here or it would set progress.
            bool& flag = arg == "--force" ? arguments.force
                         : arg == "-q"    ? arguments.quiet
                         : arg == "-v"    ? arguments.verbose
                                          : arguments.progress;
            flag = true;
            continue;
        }
        // A lone "-" is too short to count as an option and is taken as a path.
        if (arg.size() > 1 && arg[0] == '-') {
            // Options take their value as the next argument or after '='.
            std::string_view name = arg;
            std::optional<std::string_view> value;
            // Only the first '=' splits. "--qp=30" gives the name "--qp" and the value "30";
            // "--qp=" gives an empty value, which still counts as given, so the next argument is
            // not consumed and the number parser refuses it. "-j4" has no '=' and is an unknown
            // option.
            if (const auto equals = arg.find('='); equals != std::string_view::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
            }
            // Names are checked before a value is fetched, so a mistyped option is reported as
            // unknown and not as lacking a value. The chain below relies on this list: its final
            // else takes whatever name is left.
            if (name != "--mode" && name != "--qp" && name != "--table" && name != "--psnr" &&
                name != "--size" && name != "--size-limit" && name != "-j") {
                return usageError("unknown option '" + std::string(arg) + "'");
            }
            if (!value) {
                if (i + 1 >= argc) return usageError(std::string(name) + " needs a value");
                // The next argument is taken whatever it looks like, so "--qp -v" tries to read
                // "-v" as the number. Advancing i here keeps the loop from seeing the value again.
                value = argv[++i];
            }
            if (name == "--mode") {
                if (*value == "lossless16") {
                    arguments.options.mode = vexa::EncodeMode::kLossless16;
                } else if (*value == "lossless18") {
                    arguments.options.mode = vexa::EncodeMode::kLossless18;
                } else if (*value == "lossy") {
                    arguments.options.mode = vexa::EncodeMode::kLossy;
                } else if (*value == "auto") {
                    arguments.options.mode = vexa::EncodeMode::kAutomatic;
                } else {
                    return usageError("unknown mode '" + std::string(*value) +
                                      "' (lossless16, lossless18, lossy or auto)");
                }
            } else if (name == "--psnr") {
                const std::optional<double> psnr = parseNumber<double>(*value);
                // Written as a negated range so that NaN, for which both comparisons are false, is
                // refused along with infinity.
                if (!psnr || !(*psnr > 0 && *psnr < 200)) {
                    return usageError("--psnr takes decibels above 0, not '" + std::string(*value) +
                                      "'");
                }
                arguments.options.targetPsnr = *psnr;
            } else if (name == "--size") {
                const std::optional<std::size_t> bytes = parseNumber<std::size_t>(*value);
                if (!bytes || *bytes == 0) {
                    return usageError("--size takes a number of bytes above 0, not '" +
                                      std::string(*value) + "'");
                }
                arguments.options.targetBytes = *bytes;
            } else if (name == "-j") {
                const std::optional<unsigned> threads = parseNumber<unsigned>(*value);
                // Zero is refused as an explicit count; in LossyOptions it means that the coder
                // picks the number of threads from the picture's size.
                if (!threads || *threads < 1 || *threads > 256) {
                    return usageError("-j takes 1 to 256 threads, not '" + std::string(*value) +
                                      "'");
                }
                arguments.options.threads = *threads;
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
                // Zero passes here even without --force, since that flag may still follow;
                // refusedChoice gets the final flag after the loop.
                if (!qp || *qp < 0 || *qp > 51) {
                    return usageError("qp must be a whole number from 0 to 51, not '" +
                                      std::string(*value) + "'");
                }
                arguments.options.qp = *qp;
            } else {
                // Only --table gets this far, by the check of names above.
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
    // Choices that depend on each other can only be judged once every argument has been read, as a
    // repeated option overwrites the earlier value.
    if (const std::string problem = vexa::refusedChoice(arguments.options, arguments.force);
        !problem.empty()) {
        return usageError(problem);
    }
    arguments.input = paths[0];
    arguments.output = paths[1];
    // No status means that the run goes on; by now both paths are set.
    return std::nullopt;
}

// equivalent compares the files themselves, so it sees through links and different spellings, but
// it fails when either does not exist, which is usual for a new output. The fallback compares
// paths with their existing part resolved and the rest normalised, and if that fails too, the
// plain strings. Each call resets error, so a failure of equivalent does not leak into the later
// tests.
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
        // The span only refers to the caller's bytes, so they must stay alive until
        // writeAndReplace returns.
        const std::array<std::span<const std::uint8_t>, 1> blocks = {std::span(bytes)};
        error = output.writeAndReplace(blocks);
    }
    return error == 0 ? std::string() : std::strerror(error);
}

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// mode added later.
const char* modeName(vexa::EncodeMode mode) {
    switch (mode) {
        case vexa::EncodeMode::kLossless16:
            return "lossless16";
        case vexa::EncodeMode::kLossless18:
            return "lossless18";
        case vexa::EncodeMode::kLossy:
            return "lossy";
        case vexa::EncodeMode::kAutomatic:
            break;
    }
    return "auto";
}

// Mode and qp come from the result, not from the command line, because an automatic mode or a PSNR
// or size target leaves them to the encoder. As an example, 500000 bytes for 2000000 pixels print
// as 2.000 bits per pixel.
void report(const vexa::EncodeResult& result, const vexa::RgbImage& image) {
    const double pixels = static_cast<double>(image.width) * image.height;
    std::string qp;
    if (result.mode == vexa::EncodeMode::kLossy) qp = " qp " + std::to_string(result.qp);
    std::fprintf(stderr, "VexaEncode: %s%s, %zu bytes, %.3f bits per pixel, PSNR %.2f dB\n",
                 modeName(result.mode), qp.c_str(), result.file.size(),
                 8.0 * static_cast<double>(result.file.size()) / pixels, result.psnr);
}

// A percentage on standard error, rewritten in place: shown once an encode has taken about a
// second on a terminal, or from the start when asked for.
class ProgressLine {
  public:
    // Quiet wins over --progress. The clock starts here, so the object should be made just before
    // the encode or the first second would include other work.
    explicit ProgressLine(const Arguments& arguments)
        : wanted_(!arguments.quiet && (arguments.progress || isatty(STDERR_FILENO) == 1)),
          forced_(arguments.progress),
          start_(std::chrono::steady_clock::now()) {}

    bool wanted() const { return wanted_; }

    // Does not test wanted_; run leaves the callback unset when no progress is wanted. shown_ has
    // no lock, so calls must come one at a time, even if from different threads; the wavefront
    // coder makes its calls while holding its commit mutex.
    void show(double fraction) {
        const auto now = std::chrono::steady_clock::now();
        if (!forced_ && now - start_ < std::chrono::seconds(1)) return;
        // Rounding down keeps 100% for a fraction of 1: 0.999 shows as 99%.
        const int percent = static_cast<int>(std::floor(100 * fraction));
        // Skipping an unchanged percentage avoids rewriting the line for every block row of a tall
        // picture.
        if (percent == shown_) return;
        shown_ = percent;
        // The carriage return goes back to the line's start, and the fixed width of three digits
        // makes each text cover the one before.
        std::fprintf(stderr, "\rVexaEncode: %3d%%", percent);
        std::fflush(stderr);
    }

    void finish() {
        // Ends the line so that the next message starts on its own. If nothing was drawn, as in a
        // short encode, no blank line appears.
        if (shown_ >= 0) std::fputc('\n', stderr);
    }

  private:
    bool wanted_;
    bool forced_;
    std::chrono::steady_clock::time_point start_;
    // The percentage last drawn; -1 equals no real percentage, so 0% is drawn too.
    int shown_ = -1;
};

int run(int argc, char** argv) {
    Arguments arguments;
    if (const std::optional<int> status = parseArguments(argc, argv, arguments)) return *status;
    // Checked before anything is read, since renaming the result into place would replace the
    // input picture.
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
    // encodeLossy stores the sides as 16-bit signed integers, so a larger side would not survive
    // in the header.
    if (image->width > vexa::kMaxImageSide || image->height > vexa::kMaxImageSide) {
        std::fprintf(stderr, "VexaEncode: '%s' is %d x %d pixels; sides over %d do not fit\n",
                     arguments.input.c_str(), image->width, image->height, vexa::kMaxImageSide);
        return kExitFailure;
    }
    // This warning depends on the options alone and can appear before a long encode; those in the
    // result are printed after it.
    if (const std::string warning = vexa::qpWarning(arguments.options);
        !arguments.quiet && !warning.empty()) {
        std::fprintf(stderr, "VexaEncode: warning: %s\n", warning.c_str());
    }
    ProgressLine progress(arguments);
    if (progress.wanted()) {
        // The callback holds a reference to progress, which lives until run returns and so
        // outlasts the encode.
        arguments.options.progress = [&progress](double fraction) { progress.show(fraction); };
    }
    const vexa::EncodeResult result = vexa::encodeImageReporting(*image, arguments.options);
    // Comes before any other message, including the failure below, or that text would continue on
    // the percentage's line.
    progress.finish();
    // An empty file is the sign of failure, with the reason in result.error.
    if (result.file.empty()) {
        std::fprintf(stderr, "VexaEncode: cannot encode '%s': %s\n", arguments.input.c_str(),
                     result.error.c_str());
        return kExitFailure;
    }
    if (!arguments.quiet) {
        for (const std::string& warning : result.warnings) {
            std::fprintf(stderr, "VexaEncode: warning: %s\n", warning.c_str());
        }
    }
    // Independent of -q, so "-q -v" prints this line alone on a successful run. It comes before
    // the write and so appears even if the write then fails.
    if (arguments.verbose) report(result, *image);
    const std::vector<std::uint8_t>& file = result.file;
    error = writeReplacing(arguments.output, file);
    if (!error.empty()) {
        std::fprintf(stderr, "VexaEncode: cannot write '%s': %s\n", arguments.output.c_str(),
                     error.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

// The platform call has to come before run, which does the writing.
int main(int argc, char** argv) {
    // A file size limit then fails the write with its reason instead of ending the process.
    vexa::platform::reportFileSizeLimitAsWriteError();
    return run(argc, argv);
}
