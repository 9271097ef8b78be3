// SPDX-License-Identifier: BSD-2-Clause
// Decoding speed of the three Vexa codings against the peer coders, on the same pixels.
//
// Benchmarks are named kind/coder/picture:
//   decode/<coder>/<picture>    library decode to a new buffer (ours: decodeImage)
//   pipeline/<coder>/<picture>  ours only: convertToBMPRows, the converter's work short of file
//                               I/O
//   scaling/<coder>/<N>MP       ours only: decodeImage on mosaics of 1, 16 and 64 megapixels
//   widen/<coder>/<picture>     ours only: decodeImage + convertToRGB888, one pass more
//   c_native/<coder>/<picture>  ours only: vexa_probe + vexa_decode in the native format into a
//                               new buffer of the caller's, as decodeImage returns one
//   c_rgb888/<coder>/<picture>  the same into RGB888 (compare with widen)
//   c_bands/<coder>/<picture>   vexa_decode_bands into RGB888, to a callback that keeps nothing
//   c_threads2/vexa_lossy/<picture>  c_native with vexa_decoder_set_threads(2): the lossy
//                               bitstream parsed on a second thread (compare with
//                               decode/jpeg444_q90 and c_native by Time: its rate counters, as
//                               every benchmark's, follow the CPU time of this thread alone)
// Pictures are the photographs and "mosaic", 4096 x 4096 cut from them. A picture is read and
// encoded only when a selected benchmark first needs it, so a --benchmark_filter on one coder and
// one picture starts in a second or two.
//
// Extra modes, before any benchmark flag:
//   --images DIR         read the photographs from DIR
//   --write-mosaic DIR   write the mosaic as PNG, .vxi (three codings), JPEG and WebP, then exit
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/peers.h"
#include "bench/pictures.h"
#include "encoder/encoder.h"
#include "tool/bmp_chain.h"
#include "vexa/decoder.h"
#include "vexa/vexa.h"

namespace vexa::bench {
namespace {

constexpr int kMosaicSide = 4096;
constexpr int kJpegQuality = 90;
constexpr float kWebPQuality = 90.0F;
constexpr int kLossyQP = 24;

enum class Coder {
    kVexa16,
    kVexa18,
    kVexaLossy,
    kQoi,
    kLibpng,
    kSpng,
    kJpeg,
    kWebpLossless,
    kWebpLossy
};

// What a benchmark of ours runs on each file.
enum class Path { kDecode, kPipeline, kWiden, kCNative, kCRGB888, kCBands, kCThreads2 };

struct CoderInfo {
    Coder coder;
    const char* name;
};

constexpr CoderInfo kOurs[] = {
    {Coder::kVexa16, "vexa16"}, {Coder::kVexa18, "vexa18"}, {Coder::kVexaLossy, "vexa_lossy"}};
constexpr CoderInfo kPeers[] = {{Coder::kQoi, "qoi"},
                                {Coder::kLibpng, "libpng"},
                                {Coder::kSpng, "spng"},
                                {Coder::kJpeg, "jpeg444_q90"},
                                {Coder::kWebpLossless, "webp_lossless"},
                                {Coder::kWebpLossy, "webp_q90"}};

std::vector<Photo> gPhotos;
// Set when a benchmark could not run, so that the exit status tells the smoke test.
bool gAnyFailed = false;

void fail(benchmark::State& state, const char* why) {
    gAnyFailed = true;
    state.SkipWithError(why);
}

// Pictures and coded files, made on first use and kept for the rest of the run.
std::map<std::string, RgbImage> gPictures;
std::map<std::pair<std::string, Coder>, std::vector<std::uint8_t>> gFiles;

const RgbImage& picture(const std::string& name) {
    auto found = gPictures.find(name);
    if (found != gPictures.end()) return found->second;
    RgbImage image;
    int side = 0;
    if (name == "mosaic") side = kMosaicSide;
    if (name == "mosaic_1MP") side = 1024;
    if (name == "mosaic_64MP") side = 8192;
    if (side != 0) {
        std::vector<RgbImage> photos;
        for (const Photo& photo : gPhotos) photos.push_back(readPhoto(photo.path));
        image = makeMosaic(photos, side, side);
    } else {
        for (const Photo& photo : gPhotos) {
            if (photo.name == name) image = readPhoto(photo.path);
        }
    }
    return gPictures.emplace(name, std::move(image)).first->second;
}

std::vector<std::uint8_t> encodeVexa(const RgbImage& image, EncodeMode mode) {
    EncodeOptions options;
    options.mode = mode;
    options.qp = kLossyQP;
    return encodeImage(image, options);
}

std::vector<std::uint8_t> encode(const RgbImage& image, Coder coder) {
    switch (coder) {
        case Coder::kVexa16:
            return encodeVexa(image, EncodeMode::kLossless16);
        case Coder::kVexa18:
            return encodeVexa(image, EncodeMode::kLossless18);
        case Coder::kVexaLossy:
            return encodeVexa(image, EncodeMode::kLossy);
        case Coder::kQoi:
            return encodeQOI(image);
        case Coder::kLibpng:
        case Coder::kSpng:
            return encodePNG(image);
        case Coder::kJpeg:
            return encodeJPEG(image, kJpegQuality);
        case Coder::kWebpLossless:
            return encodeWebPLossless(image);
        case Coder::kWebpLossy:
            return encodeWebPLossy(image, kWebPQuality);
    }
    return {};
}

const std::vector<std::uint8_t>& codedFile(const std::string& name, Coder coder) {
    // libpng and libspng read the same file.
    const Coder key = coder == Coder::kSpng ? Coder::kLibpng : coder;
    auto found = gFiles.find({name, key});
    if (found != gFiles.end()) return found->second;
    return gFiles.emplace(std::pair{name, key}, encode(picture(name), key)).first->second;
}

struct MallocFree {
    void operator()(std::uint8_t* pointer) const noexcept { std::free(pointer); }
};

// A C caller's decode: probe for the size, take a buffer, decode into it. The decoder is made once
// per benchmark, as a caller keeps one per thread.
std::unique_ptr<std::uint8_t[], MallocFree> decodeThroughC(vexa_decoder* decoder, ByteSpan file,
                                                           bool rgb) {
    vexa_info info{};
    if (vexa_probe(file.data(), file.size(), &info) != VEXA_OK) return nullptr;
    const vexa_format format = rgb ? VEXA_FORMAT_RGB888 : info.native_format;
    const std::size_t size = vexa_decoded_size(&info, format);
    std::unique_ptr<std::uint8_t[], MallocFree> out(static_cast<std::uint8_t*>(std::malloc(size)));
    if (!out ||
        vexa_decode(decoder, file.data(), file.size(), format, 0, out.get(), size, 0) != VEXA_OK) {
        return nullptr;
    }
    return out;
}

// A C caller that takes the image band by band and keeps none of it.
bool decodeBandsThroughC(vexa_decoder* decoder, ByteSpan file) {
    auto look = [](void*, std::uint32_t, std::uint32_t, const std::uint8_t* rows, std::size_t) {
        benchmark::DoNotOptimize(*rows);
        return 0;
    };
    return vexa_decode_bands(decoder, file.data(), file.size(), VEXA_FORMAT_RGB888, 0, look,
                             nullptr) == VEXA_OK;
}

// A non-null result of one decode, in the shape each coder gives it.
bool decodeOnce(Coder coder, Path path, ByteSpan file, vexa_decoder* decoder) {
    int width = 0;
    int height = 0;
    switch (coder) {
        case Coder::kVexa16:
        case Coder::kVexa18:
        case Coder::kVexaLossy: {
            if (path == Path::kPipeline) {
                // The converter's work less loading and writing the files.
                auto rows = convertToBMPRows(file).rows;
                benchmark::DoNotOptimize(rows.get());
                return rows != nullptr;
            }
            if (path == Path::kCNative || path == Path::kCRGB888 || path == Path::kCThreads2) {
                auto out = decodeThroughC(decoder, file, path == Path::kCRGB888);
                benchmark::DoNotOptimize(out.get());
                return out != nullptr;
            }
            if (path == Path::kCBands) return decodeBandsThroughC(decoder, file);
            if (path == Path::kWiden) {
                const DecodedFile decoded = decodeFile(file);
                auto rgb = decoded.pixels ? widenToRGB888(decoded) : nullptr;
                benchmark::DoNotOptimize(rgb.get());
                return rgb != nullptr;
            }
            auto pixels = decodeImage(file, getImageType(file), &width, &height);
            benchmark::DoNotOptimize(pixels.get());
            return pixels != nullptr;
        }
        default:
            break;
    }
    Pixels pixels;
    switch (coder) {
        case Coder::kQoi:
            pixels = decodeQOI(file);
            break;
        case Coder::kLibpng:
            pixels = decodeLibpng(file);
            break;
        case Coder::kSpng:
            pixels = decodeSpng(file);
            break;
        case Coder::kJpeg:
            pixels = decodeJPEG(file);
            break;
        case Coder::kWebpLossless:
        case Coder::kWebpLossy:
            pixels = decodeWebP(file);
            break;
        default:
            break;
    }
    benchmark::DoNotOptimize(pixels.get());
    return pixels != nullptr;
}

void runDecode(benchmark::State& state, const std::string& name, Coder coder, Path path) {
    const RgbImage& image = picture(name);
    const std::vector<std::uint8_t>& file = codedFile(name, coder);
    if (file.empty()) {
        fail(state, "the encoder refused the picture");
        return;
    }
    const std::unique_ptr<vexa_decoder, void (*)(vexa_decoder*)> decoder(vexa_decoder_new(nullptr),
                                                                         vexa_decoder_free);
    if (path == Path::kCThreads2) vexa_decoder_set_threads(decoder.get(), 2);
    if (!decodeOnce(coder, path, file, decoder.get())) {
        fail(state, "the coded picture does not decode");
        return;
    }
    for (auto _ : state) {
        decodeOnce(coder, path, file, decoder.get());
        benchmark::ClobberMemory();
    }
    const double pixels = static_cast<double>(image.width) * static_cast<double>(image.height);
    using benchmark::Counter;
    state.counters["MP/s"] = Counter(pixels * 1e-6, Counter::kIsIterationInvariantRate);
    // The inverse of a rate in pixels per nanosecond: nanoseconds per pixel.
    state.counters["ns/px"] =
        Counter(pixels * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["bpp"] = Counter(8.0 * static_cast<double>(file.size()) / pixels);
    state.counters["Mpx"] = Counter(pixels * 1e-6);
}

void registerAll() {
    std::vector<std::string> names;
    for (const Photo& photo : gPhotos) names.push_back(photo.name);
    names.emplace_back("mosaic");
    auto add = [](const std::string& benchmarkName, const std::string& pictureName, Coder coder,
                  Path path) {
        benchmark::RegisterBenchmark(benchmarkName.c_str(), [=](benchmark::State& state) {
            runDecode(state, pictureName, coder, path);
        })->Unit(benchmark::kMillisecond);
    };
    const std::pair<const char*, Path> oursOnly[] = {{"pipeline", Path::kPipeline},
                                                     {"widen", Path::kWiden},
                                                     {"c_native", Path::kCNative},
                                                     {"c_rgb888", Path::kCRGB888},
                                                     {"c_bands", Path::kCBands}};
    for (const std::string& name : names) {
        for (const CoderInfo& ours : kOurs) {
            add("decode/" + std::string(ours.name) + "/" + name, name, ours.coder, Path::kDecode);
        }
        for (const CoderInfo& peer : kPeers) {
            add("decode/" + std::string(peer.name) + "/" + name, name, peer.coder, Path::kDecode);
        }
        for (const auto& [kind, path] : oursOnly) {
            for (const CoderInfo& ours : kOurs) {
                add(std::string(kind) + "/" + ours.name + "/" + name, name, ours.coder, path);
            }
        }
        // The other codings ignore the thread count.
        add("c_threads2/vexa_lossy/" + name, name, Coder::kVexaLossy, Path::kCThreads2);
    }
    const std::pair<const char*, const char*> sizes[] = {
        {"1MP", "mosaic_1MP"}, {"16MP", "mosaic"}, {"64MP", "mosaic_64MP"}};
    for (const CoderInfo& ours : kOurs) {
        for (const auto& [label, pictureName] : sizes) {
            add("scaling/" + std::string(ours.name) + "/" + label, pictureName, ours.coder,
                Path::kDecode);
        }
    }
}

bool writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "vexa_bench: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// The files of the whole-process comparison, all of the same 4096 x 4096 mosaic. A coding the
// encoder refuses is reported and the rest are still written.
int writeMosaic(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    const RgbImage& mosaic = picture("mosaic");
    const std::pair<const char*, Coder> files[] = {{"mosaic.png", Coder::kLibpng},
                                                   {"mosaic_lossless16.vxi", Coder::kVexa16},
                                                   {"mosaic_lossless18.vxi", Coder::kVexa18},
                                                   {"mosaic_lossy.vxi", Coder::kVexaLossy},
                                                   {"mosaic_q90_444.jpg", Coder::kJpeg},
                                                   {"mosaic_lossless.webp", Coder::kWebpLossless},
                                                   {"mosaic_q90.webp", Coder::kWebpLossy}};
    int status = 0;
    for (const auto& [fileName, coder] : files) {
        const std::vector<std::uint8_t> file = encode(mosaic, coder);
        if (file.empty()) {
            std::fprintf(stderr, "vexa_bench: no %s: the encoder refused the mosaic\n", fileName);
            status = 1;
        } else if (!writeFile(directory / fileName, file)) {
            status = 1;
        }
    }
    return status;
}

}  // namespace
}  // namespace vexa::bench

int main(int argc, char** argv) {
    using namespace vexa::bench;
    // The full-size photographs; the tests keep only small crops.
    std::vector<std::filesystem::path> photoDirectories = {std::filesystem::path(VEXA_SOURCE_DIR) /
                                                           "bench/images"};
    std::filesystem::path mosaicDirectory;
    // Our own flags come first; everything after them belongs to Google Benchmark.
    while (argc > 2) {
        if (std::strcmp(argv[1], "--images") == 0) {
            photoDirectories = {argv[2]};
        } else if (std::strcmp(argv[1], "--write-mosaic") == 0) {
            mosaicDirectory = argv[2];
        } else {
            break;
        }
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    gPhotos = findPhotos(photoDirectories);
    if (gPhotos.empty()) {
        std::fprintf(stderr, "vexa_bench: no photographs (*.png) found\n");
        return 2;
    }
    if (!mosaicDirectory.empty()) return writeMosaic(mosaicDirectory);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gAnyFailed ? 1 : 0;
}
