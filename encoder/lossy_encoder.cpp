// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/lossy_encoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "decoder/image_header.h"
#include "decoder/lossy16/lossy_context.h"
#include "encoder/bit_writer.h"
#include "encoder/lossy/block_coder.h"
#include "encoder/lossy/quantiser.h"

namespace vexa {
namespace {

using lossy::kPlanes;

// The decoder packs planes to RGB565 by truncation; coding each channel this much higher makes
// the truncated value the nearest one.
constexpr std::array<int, kPlanes> kTruncationBias = {4, 2, 4};

// Squared error traded against bits. The step size doubles every 6 qp, so lambda, which goes as
// its square, doubles every 3; the factor was chosen where the photographs' bits-against-PSNR
// curves were best.
double lambdaFor(int qp) {
    return 0.425 * std::exp2((qp - 12) / 3.0);
}

unsigned threadsFor(const RgbImage& image, unsigned asked) {
    if (asked > 0) return asked;
    const auto pixels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (pixels < kBigPicturePixels) return 1;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 64u);
}

// Codes the block rows in a wavefront. Block row r lives in slot r mod slots of a window of
// block rows; two guard lines above slot 0 repeat the last two lines of the last slot, so that
// every block reads its neighbours at the decoder's offsets. A row writes block k once the row
// above has finished block k + 1: by then every row still reading that slot's earlier row has
// moved past block k, as each row runs at least two blocks ahead of the next.
class WavefrontCoder {
  public:
    WavefrontCoder(const RgbImage& image, const LossyOptions& options)
        : image_(image),
          width_(static_cast<std::size_t>(image.width)),
          height_(static_cast<std::size_t>(image.height)),
          stride_((width_ + 3) & ~std::size_t{3}),
          blockRows_((height_ + 3) / 4),
          blocksPerRow_(stride_ / 4),
          threads_(static_cast<unsigned>(
              std::min<std::size_t>(threadsFor(image, options.threads), blockRows_))),
          slots_(threads_ + 2),
          planeLines_(kGuardLines + 4 * slots_),
          window_(kPlanes * planeLines_ * stride_, 0),
          done_(std::make_unique<std::atomic<std::size_t>[]>(blockRows_)),
          finished_(blockRows_),
          // Sides of at most 32767 always give planes within size_t. The kernels read the
          // context's sizes and quantiser split only: the planes are this coder's window.
          context_(*makeLossyContext(width_, height_, options.qp)),
          lambda_(lambdaFor(options.qp)),
          quantiser_(context_, lambda_),
          progress_(options.progress) {
        if (options.keepReconstruction) reconstruction_.resize(3 * width_ * height_);
    }

    LossyEncoding encode(std::vector<std::uint8_t> header) {
        output_ = BitWriter(std::move(header));
        if (threads_ <= 1) {
            work();
        } else {
            std::vector<std::jthread> workers;
            for (unsigned t = 0; t < threads_; ++t) workers.emplace_back([this] { work(); });
        }
        LossyEncoding encoding;
        encoding.file = output_.finish();
        encoding.reconstruction = std::move(reconstruction_);
        encoding.squaredError = squaredError_.load();
        return encoding;
    }

  private:
    static constexpr std::size_t kGuardLines = 2;

    void work() {
        lossy::BlockCoder coder(quantiser_, context_, lambda_);
        for (std::size_t r = nextRow_++; r < blockRows_; r = nextRow_++) codeRow(coder, r);
    }

    lossy::Planes planes() {
        lossy::Planes planes;
        for (std::size_t p = 0; p < kPlanes; ++p) {
            planes[p] =
                std::span(window_).subspan(p * planeLines_ * stride_, planeLines_ * stride_);
        }
        return planes;
    }

    std::size_t slotLine(std::size_t r) const { return kGuardLines + 4 * (r % slots_); }

    void waitForRowAbove(std::size_t r, std::size_t blocks) {
        std::atomic<std::size_t>& above = done_[r - 1];
        for (std::size_t seen = above.load(std::memory_order_acquire); seen < blocks;
             seen = above.load(std::memory_order_acquire)) {
            above.wait(seen, std::memory_order_acquire);
        }
    }

    // Slot 0's guard lines take the columns of block k from the last slot's lower two lines.
    void copyGuardColumns(const lossy::Planes& planes, std::size_t k) {
        if (k >= blocksPerRow_) return;
        const std::size_t from = slotLine(slots_ - 1) + 2;
        for (const std::span<std::uint8_t>& plane : planes) {
            for (std::size_t line = 0; line < kGuardLines; ++line) {
                std::memcpy(&plane[line * stride_ + 4 * k], &plane[(from + line) * stride_ + 4 * k],
                            4);
            }
        }
    }

    lossy::BlockSource sourceOf(std::size_t r, std::size_t k) const {
        lossy::BlockSource source;
        for (std::size_t y = 0; y < 4; ++y) {
            const std::size_t iy = 4 * r + y;
            const std::size_t sy = std::min(iy, height_ - 1);
            for (std::size_t x = 0; x < 4; ++x) {
                const std::size_t ix = 4 * k + x;
                const std::size_t i = 4 * y + x;
                // Padding repeats the last column and row, which codes cheaply.
                const std::uint8_t* pixel =
                    &image_.rgb[3 * (sy * width_ + std::min(ix, width_ - 1))];
                if (iy < height_ && ix < width_) source.inside |= 1u << i;
                for (std::size_t p = 0; p < kPlanes; ++p) {
                    source.pixels[p][i] = pixel[p];
                    source.target[p][i] =
                        static_cast<std::uint8_t>(std::min(pixel[p] + kTruncationBias[p], 255));
                }
            }
        }
        return source;
    }

    void keepBlock(const lossy::Planes& planes, std::size_t o, std::size_t r, std::size_t k) {
        for (std::size_t y = 0; y < 4 && 4 * r + y < height_; ++y) {
            for (std::size_t x = 0; x < 4 && 4 * k + x < width_; ++x) {
                for (std::size_t p = 0; p < kPlanes; ++p) {
                    reconstruction_[3 * ((4 * r + y) * width_ + 4 * k + x) + p] =
                        planes[p][o + y * stride_ + x];
                }
            }
        }
    }

    void codeRow(lossy::BlockCoder& coder, std::size_t r) {
        const lossy::Planes window = planes();
        const std::size_t line = slotLine(r);
        auto bits = std::make_unique<BitWriter>();
        std::uint64_t error = 0;
        for (std::size_t k = 0; k < blocksPerRow_; ++k) {
            if (r > 0) {
                waitForRowAbove(r, std::min(k + 2, blocksPerRow_));
                if (line == kGuardLines) {
                    if (k == 0) copyGuardColumns(window, 0);
                    copyGuardColumns(window, k + 1);
                }
            }
            const std::size_t o = line * stride_ + 4 * k;
            // The decoder's planes start cleared, and a 4-wide plane's single block reads its own
            // top row as its above-right samples.
            for (const std::span<std::uint8_t>& plane : window) {
                for (std::size_t y = 0; y < 4; ++y) std::memset(&plane[o + y * stride_], 0, 4);
            }
            const lossy::BlockSource source = sourceOf(r, k);
            error += r == 0 ? coder.codeFirstRowBlock(window, o, 4 * k, source, *bits)
                            : coder.codePredictedBlock(window, o, k == 0, source, *bits);
            if (!reconstruction_.empty()) keepBlock(window, o, r, k);
            done_[r].store(k + 1, std::memory_order_release);
            done_[r].notify_all();
        }
        squaredError_ += error;
        commit(r, std::move(bits));
    }

    // Rows join the file in order as they finish; a finished row waits here for those above.
    void commit(std::size_t r, std::unique_ptr<BitWriter> bits) {
        const std::lock_guard lock(commitMutex_);
        finished_[r] = std::move(bits);
        while (committed_ < blockRows_ && finished_[committed_]) {
            output_.append(*finished_[committed_]);
            finished_[committed_].reset();
            ++committed_;
            if (progress_) {
                progress_(static_cast<double>(committed_) / static_cast<double>(blockRows_));
            }
        }
    }

    const RgbImage& image_;
    std::size_t width_;
    std::size_t height_;
    std::size_t stride_;
    std::size_t blockRows_;
    std::size_t blocksPerRow_;
    unsigned threads_;
    std::size_t slots_;
    std::size_t planeLines_;
    std::vector<std::uint8_t> window_;
    std::unique_ptr<std::atomic<std::size_t>[]> done_;  // blocks finished in each row
    std::atomic<std::size_t> nextRow_ = 0;
    std::atomic<std::uint64_t> squaredError_ = 0;
    std::mutex commitMutex_;
    std::vector<std::unique_ptr<BitWriter>> finished_;  // rows waiting for those above
    std::size_t committed_ = 0;
    BitWriter output_;
    std::vector<std::uint8_t> reconstruction_;
    LossyContext context_;
    double lambda_;
    lossy::Quantiser quantiser_;
    std::function<void(double)> progress_;
};

}  // namespace

LossyEncoding encodeLossy(const RgbImage& image, const LossyOptions& options) {
    ImageHeader header;
    header.width = static_cast<std::int16_t>(image.width);
    header.height = static_cast<std::int16_t>(image.height);
    header.type = kType16Bit;
    header.lossyFlag = 1;
    header.tableSelectOrQp = static_cast<std::uint8_t>(options.qp);
    header.version = kVersion16;
    std::vector<std::uint8_t> start(kHeaderSize16);
    writeImageHeader(header, start);
    WavefrontCoder coder(image, options);
    return coder.encode(std::move(start));
}

}  // namespace vexa
