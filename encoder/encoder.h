// SPDX-License-Identifier: BSD-2-Clause
// Vexa encoder library: RGB pixels in, a whole .vxi file out, for each of the three codings.
//
// The lossy coding reconstructs every block with the decoder's own functions, each encoding with a
// context of its own, so any number of images encode at once; within one image, big pictures are
// coded by several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexa {

// RGB888, top row first, 3 * width * height bytes.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// automatic: lossless16 or lossy, whichever file is smaller at the quality asked for.
enum class EncodeMode { kLossless16, kLossless18, kLossy, kAutomatic };
enum class TableChoice { kAutomatic, kA, kB };

struct EncodeOptions {
    // The codings' own settings; the rest are set by name.
    EncodeOptions(EncodeMode coding = EncodeMode::kLossless16, int lossyQp = 24,
                  TableChoice deltaTable = TableChoice::kAutomatic)
        : mode(coding), qp(lossyQp), table(deltaTable) {}

    EncodeMode mode = EncodeMode::kLossless16;
    int qp = 24;                                  // lossy only, 0..51
    TableChoice table = TableChoice::kAutomatic;  // lossless16 only; automatic keeps the smaller
    // Lossy and automatic only, instead of qp: the smallest file whose PSNR reaches targetPsnr,
    // or the best PSNR within targetBytes. 0 sets no target; at most one may be set.
    double targetPsnr = 0;
    std::size_t targetBytes = 0;
    unsigned threads = 0;                  // 0: one, or one per core for big pictures
    std::function<void(double)> progress;  // the fraction of the work done
};

struct EncodeResult {
    std::vector<std::uint8_t> file;             // empty on failure
    EncodeMode mode = EncodeMode::kLossless16;  // the coding chosen
    int qp = 0;                                 // lossy only
    double psnr = 0;    // over 8-bit RGB, of the pixels the decoder gives back against the image's
    std::string error;  // why file is empty
    std::vector<std::string> warnings;  // advice on a file that was written
};

// Largest side the header's signed 16-bit fields hold.
inline constexpr int kMaxImageSide = 32767;

// The whole .vxi file, or an empty vector when the image or the options are out of range (sides
// 1..kMaxImageSide, rgb holding exactly 3 * width * height bytes, qp 0..51).
std::vector<std::uint8_t> encodeImage(const RgbImage& image, const EncodeOptions& options);

// The same, with what was chosen and why it failed.
EncodeResult encodeImageReporting(const RgbImage& image, const EncodeOptions& options);

// The command lines' shared judgement of options before an image is read. Why the options
// cannot go together (both targets, a target with a lossless coding, qp 0 unless forced), or "".
std::string refusedChoice(const EncodeOptions& options, bool forced);

// Advice on a lossy qp that cannot beat lossless16 at the same quality, or "".
std::string qpWarning(const EncodeOptions& options);

// PSNR of a squared error summed over width * height RGB pixels; infinite for no error.
double psnrOf(std::uint64_t squaredError, std::size_t pixels);

}  // namespace vexa
