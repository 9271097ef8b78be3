// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/target_search.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "decoder/lossy16/lossy_context.h"
#include "encoder/lossy_encoder.h"

namespace vexa {
namespace {

// Produces one lossy encoding at a given qp, or bisects over qp for the encoding that meets a PSNR
// or byte target. Both searches ask a shared cache for the encoding at the middle qp, narrow the
// range by its measurement, and keep the file of the latest accepted qp. The final qp is measured
// again before its result is moved out, so an unreachable target ends in an error result.
constexpr int kLowestSearchedQp = 1;
// A bisection over 51 values takes at most this many encodings; progress is shared among them.
constexpr int kSearchSteps = 7;

// Encodings by qp, so that none is made twice; only the sizes and PSNR of the rejected ones are
// kept, and the file of the best so far.
class QpSearch {
  public:
    QpSearch(const RgbImage& image, const EncodeOptions& options)
        : image_(image), options_(options) {}

    const EncodeResult& at(int qp) {
        if (const auto found = tried_.find(qp); found != tried_.end()) return found->second;
        std::function<void(double)> progress;
        if (options_.progress) {
            // The cap keeps reported progress within 1.0 should there be more encodings than
            // steps. Halfway through the third encoding, the caller sees (2 + 0.5) / 7, about
            // 0.36.
            const int step = std::min(steps_++, kSearchSteps - 1);
            progress = [this, step](double fraction) {
                options_.progress((step + fraction) / kSearchSteps);
            };
        }
        return tried_[qp] = encodeLossyAt(image_, options_, qp, progress);
    }

    // Drops the files of every encoding but the one at qp.
    void keepOnly(int qp) {
        for (auto& [triedQp, result] : tried_) {
            // Swapping with an empty vector releases the memory, which clear() need not do.
            if (triedQp != qp) std::vector<std::uint8_t>().swap(result.file);
        }
    }

    // Requires an earlier at(qp), since operator[] would otherwise insert an empty result. The
    // entry is moved from, so this must be the last use of the search.
    EncodeResult take(int qp) {
        if (options_.progress) options_.progress(1.0);
        return std::move(tried_[qp]);
    }

  private:
    const RgbImage& image_;
    const EncodeOptions& options_;
    std::map<int, EncodeResult> tried_;
    int steps_ = 0;
};

EncodeResult failure(const std::string& reason) {
    EncodeResult result;
    result.mode = EncodeMode::kLossy;
    result.error = reason;
    return result;
}

}  // namespace

EncodeResult encodeLossyAt(const RgbImage& image, const EncodeOptions& options, int qp,
                           const std::function<void(double)>& progress) {
    const LossyEncoding encoding =
        encodeLossy(image, LossyOptions{qp, options.threads, false, progress});
    EncodeResult result;
    result.file = encoding.file;
    result.mode = EncodeMode::kLossy;
    result.qp = qp;
    // Widening before the multiplication keeps the pixel count from overflowing int.
    result.psnr = psnrOf(encoding.squaredError, static_cast<std::size_t>(image.width) *
                                                    static_cast<std::size_t>(image.height));
    return result;
}

EncodeResult searchQpForPsnr(const RgbImage& image, const EncodeOptions& options) {
    QpSearch search(image, options);
    int low = kLowestSearchedQp, high = kMaxQp;  // the answer, if any, lies in [low, high]
    while (low < high) {
        // Rounds up because success sets low to middle: with 50 and 51 left, rounding down would
        // retry 50 forever.
        const int middle = (low + high + 1) / 2;
        if (search.at(middle).psnr >= options.targetPsnr) {
            search.keepOnly(middle);
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // A low above 1 was accepted and is cached. The loop never tries qp 1, so that one is encoded
    // here.
    const EncodeResult& best = search.at(low);
    if (best.psnr < options.targetPsnr) {
        char reason[128];
        std::snprintf(reason, sizeof reason,
                      "lossy reaches at most %.2f dB (qp %d) on this picture, short of %.2f dB",
                      best.psnr, low, options.targetPsnr);
        return failure(reason);
    }
    return search.take(low);
}

EncodeResult searchQpForBytes(const RgbImage& image, const EncodeOptions& options) {
    QpSearch search(image, options);
    int low = kLowestSearchedQp, high = kMaxQp;
    while (low < high) {
        // Rounds down because success sets high to middle, so the range shrinks each time.
        const int middle = (low + high) / 2;
        if (search.at(middle).file.size() <= options.targetBytes) {
            search.keepOnly(middle);
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    // Here the untried end is kMaxQp, encoded now if every smaller qp tried was too big.
    const EncodeResult& best = search.at(low);
    if (best.file.size() > options.targetBytes) {
        char reason[128];
        std::snprintf(reason, sizeof reason,
                      "the smallest lossy file of this picture takes %zu bytes (qp %d), over %zu",
                      best.file.size(), low, options.targetBytes);
        return failure(reason);
    }
    return search.take(low);
}

}  // namespace vexa
