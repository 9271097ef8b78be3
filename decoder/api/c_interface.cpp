// SPDX-License-Identifier: BSD-2-Clause
// The C interface over the decoder core. Each call works on its own vexa_decoder and the caller's
// buffers only, so calls on different decoders run at once with no lock.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "decoder/api/decode_messages.h"
#include "decoder/api/native_bands.h"
#include "decoder/api/pixel_rows.h"
#include "decoder/core/allocator.h"
#include "decoder/core/header_check.h"
#include "decoder/lossless16/lossless16.h"
#include "decoder/lossless18/lossless18.h"
#include "decoder/lossy16/lossy_context.h"
#include "vexa/vexa.h"

using vexa::core::Allocator;
using vexa::core::CheckedHeader;
using vexa::core::Coding;
using vexa::core::Fault;
using vexa::core::FaultSite;
using vexa::core::Reason;
using vexa::core::Scratch;

// Checks a caller's arguments and file, decodes the picture into the coding's native pixels, and
// converts them to the requested format. A decode starts with begin, which resets the report and
// message, then passes prepare, the limits and the stream length check before the image or band
// buffer is allocated. vexa_decode produces the whole image through NativeDecode, straight in the
// caller's buffer when the layouts agree, whereas vexa_decode_bands passes rows through BandOutput
// to a callback. Faults from the core end in failWith, which stores the status, position and
// message in the decoder, so those describe its latest decode.
struct vexa_decoder {
    Allocator allocator;
    std::uint64_t maxPixels = 0;
    std::uint64_t maxBytes = 0;
    int threads = 0;
    vexa_report report{};
    vexa::api::Message message;
};

namespace {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::uint32_t kVersionMajor = 1;
constexpr std::uint32_t kVersionMinor = 1;
constexpr std::uint32_t kVersionPatch = 0;
constexpr std::uint32_t kBandRows = 16;
// Bits outside this set are refused by prepare, so a new flag must be added here before it can be
// used.
constexpr std::uint32_t kKnownFlags = VEXA_DECODE_REPLICATE_BITS | VEXA_DECODE_ALLOW_PARTIAL;

bool isFormat(vexa_format format) {
    // A range test, so it relies on the formats being declared from RGB888 to 18RGB without gaps.
    return format >= VEXA_FORMAT_RGB888 && format <= VEXA_FORMAT_18RGB;
}

bool formatFitsCoding(vexa_format format, vexa_coding coding) {
    // RGB565 is open to both 16-bit codings, while 18RGB belongs to the 18-bit one; the remaining
    // formats pass with whatever coding the file has.
    if (format == VEXA_FORMAT_RGB565) return coding != VEXA_CODING_LOSSLESS18;
    if (format == VEXA_FORMAT_18RGB) return coding == VEXA_CODING_LOSSLESS18;
    return isFormat(format);
}

vexa_status statusOf(Reason reason) {
    switch (reason) {
        case Reason::kNone:
            return VEXA_OK;
        case Reason::kNotVexa:
            return VEXA_ERROR_NOT_VEXA;
        case Reason::kUnsupportedVersion:
            return VEXA_ERROR_UNSUPPORTED_VERSION;
        case Reason::kUnsupportedCoding:
            return VEXA_ERROR_UNSUPPORTED_CODING;
        case Reason::kBadSize:
            return VEXA_ERROR_BAD_SIZE;
        case Reason::kTruncated:
            return VEXA_ERROR_TRUNCATED;
        case Reason::kDamaged:
            return VEXA_ERROR_DAMAGED;
        case Reason::kEscapeOutsideFile:
            return VEXA_ERROR_ESCAPE_OUTSIDE_FILE;
        case Reason::kOverLimit:
            return VEXA_ERROR_OVER_LIMIT;
        case Reason::kNoMemory:
            return VEXA_ERROR_NO_MEMORY;
    }
    return VEXA_ERROR_DAMAGED;
}

vexa_info infoOf(const CheckedHeader& checked) {
    vexa_info info{};
    info.width = static_cast<std::uint32_t>(checked.width);
    info.height = static_cast<std::uint32_t>(checked.height);
    // -1 marks a field the coding does not use: lossless16 sets table, lossy16 sets qp, and
    // lossless18 leaves both at -1.
    info.table = -1;
    info.qp = -1;
    switch (checked.coding) {
        case Coding::kLossless16:
            info.coding = VEXA_CODING_LOSSLESS16;
            info.table = checked.header.tableSelectOrQp == vexa::kTableSelectB ? 1 : 0;
            info.native_format = VEXA_FORMAT_RGB565;
            break;
        case Coding::kLossy16:
            info.coding = VEXA_CODING_LOSSY16;
            info.qp = checked.header.tableSelectOrQp;
            info.native_format = VEXA_FORMAT_RGB565;
            break;
        case Coding::kLossless18:
            info.coding = VEXA_CODING_LOSSLESS18;
            info.native_format = VEXA_FORMAT_18RGB;
            break;
    }
    return info;
}

// A data fault leaves rows that the partial form can keep.
bool isDataFault(Reason reason) {
    return reason == Reason::kTruncated || reason == Reason::kDamaged ||
           reason == Reason::kEscapeOutsideFile;
}

// Runs at the start of a decode so that nothing from the previous one shows through. The block
// position becomes -1, since 0 would read as the first block.
void begin(vexa_decoder& decoder) {
    decoder.report = {};
    decoder.report.fault_block_x = -1;
    decoder.report.fault_block_y = -1;
    decoder.message.clear();
}

// For failures that have no place in the file: the fault offset and block stay as begin left them.
vexa_status failWith(vexa_decoder& decoder, vexa_status status, const char* text) {
    decoder.report.status = status;
    decoder.message.set(text);
    return status;
}

// For faults from the core or the limits. It leaves rows_decoded and the stream ends alone, so the
// values recordStreams stored outlive a failed decode.
vexa_status failWith(vexa_decoder& decoder, const Fault& fault) {
    decoder.report.status = statusOf(fault.reason);
    decoder.report.fault_offset = fault.offset;
    decoder.report.fault_block_x = fault.blockX;
    decoder.report.fault_block_y = fault.blockY;
    vexa::api::describe(fault, decoder.message);
    return decoder.report.status;
}

// The report's rows and stream ends after a decode of a file of size bytes.
void recordStreams(vexa_report& report, const vexa::core::LosslessResult& result,
                   std::size_t height, std::uint64_t size) {
    // Without a fault the whole height counts, whatever rowsDone says; with one, just the finished
    // rows do.
    report.rows_decoded = static_cast<std::uint32_t>(
        result.fault ? static_cast<std::size_t>(result.rowsDone) : height);
    // The end is capped at the file size, which keeps size - end below from wrapping.
    report.bitstream_end = std::min(result.bitstreamEnd, size);
    report.escape_end = result.escapeEnd;
    if (!result.fault) {
        std::uint64_t end = report.bitstream_end;
        // The escape stream may end after the bitstream, so the later of the two counts. With size
        // 1000, bitstream end 600 and escape end 900, 100 bytes trail; an escape end beyond the
        // file is ignored.
        if (result.escapeEnd <= size) end = std::max(end, result.escapeEnd);
        report.trailing_bytes = size - end;
    }
}

// One decode into the native layout: RGB565 values or 18RGB bytes, width * height pixels.
class NativeDecode {
  public:
    // Keeps references to the decoder and header, so both must outlive this object.
    NativeDecode(vexa_decoder& decoder, ByteSpan file, const CheckedHeader& checked)
        : decoder_(decoder), file_(file), checked_(checked) {}

    bool wide() const { return checked_.coding == Coding::kLossless18; }
    // 18RGB takes 3 bytes a pixel and RGB565 takes 2, so a row 100 pixels wide is 300 or 200
    // bytes.
    std::size_t pixelBytes() const { return wide() ? 3 : 2; }
    std::size_t rowBytes() const { return checked_.width * pixelBytes(); }
    std::size_t imageBytes() const { return rowBytes() * checked_.height; }

    // The memory the coding takes besides the native image on one thread: the lossy window of
    // block rows or the 18-bit window.
    std::size_t codingScratchBytes() const {
        if (checked_.coding == Coding::kLossy16) {
            return vexa::core::lossyWindowBytes(checked_.width);
        }
        if (checked_.coding == Coding::kLossless18) {
            return vexa::core::lossless18WindowBytes(checked_.width);
        }
        return 0;
    }

    // Decodes into native (imageBytes() zero-filled bytes, 2-aligned for RGB565). Returns the
    // first fault, and fills the report's stream fields.
    Fault run(std::uint8_t* native) {
        const auto width = static_cast<int>(checked_.width);
        const auto height = static_cast<int>(checked_.height);
        const std::size_t pixels = checked_.width * checked_.height;
        vexa_report& report = decoder_.report;
        // The branches below leave their results in these locals, to be recorded in one place.
        // Only lossless16 fills escapeEnd; it stays 0 for the other codings, so their
        // trailing_bytes are counted from the bitstream end.
        Fault fault;
        std::uint64_t bitstreamEnd = 0;
        std::uint64_t escapeEnd = 0;
        std::size_t rows = 0;
        switch (checked_.coding) {
            case Coding::kLossless16: {
                const auto result = vexa::core::decodeLossless16(
                    file_,
                    {width, height, checked_.header.tableSelectOrQp, checked_.header.escapeOffset},
                    {reinterpret_cast<std::uint16_t*>(native), pixels});
                fault = result.fault;
                rows = static_cast<std::size_t>(result.rowsDone);
                bitstreamEnd = result.bitstreamEnd;
                escapeEnd = result.escapeEnd;
                break;
            }
            case Coding::kLossy16: {
                const auto result = decodeLossy({reinterpret_cast<std::uint16_t*>(native), pixels});
                fault = result.fault;
                rows = result.rowsDone;
                bitstreamEnd = result.bitstreamEnd;
                break;
            }
            case Coding::kLossless18: {
                const auto result = vexa::core::decodeLossless18Packed(
                    file_, width, height, {native, pixels * 3}, decoder_.allocator, true);
                fault = result.fault;
                rows = static_cast<std::size_t>(result.rowsDone);
                bitstreamEnd = result.bitstreamEnd;
                break;
            }
        }
        // Recorded here, before the caller handles the fault, because greyAfterDecodedRows reads
        // rows_decoded to find where the grey starts.
        recordStreams(report, {fault, static_cast<int>(rows), bitstreamEnd, escapeEnd},
                      checked_.height, file_.size());
        return fault;
    }

    // On two threads when the caller asked for them and the image gains from them; the result
    // is the same either way.
    // Two threads take a queue of parsed rows besides the window. They are used when asked for,
    // when the image gains from them and when that memory, with otherBytes besides, is within the
    // byte limit; otherwise the decode stays on one thread, with the same result.
    void allowTwoThreads(std::uint64_t otherBytes) {
        // A maxBytes of 0 means no limit. checkLimits has already accepted the one-thread memory,
        // so a limit too small for two threads costs speed and not the decode.
        twoThreads_ =
            decoder_.threads > 1 && vexa::core::lossyThreadsGain(checked_.width, checked_.height) &&
            (decoder_.maxBytes == 0 ||
             otherBytes + vexa::core::lossyTwoThreadBytes(checked_.width) <= decoder_.maxBytes);
    }

    vexa::core::LossyResult decodeLossy(std::span<std::uint16_t> output) const {
        const std::int32_t qp = checked_.header.tableSelectOrQp;
        if (twoThreads_) {
            // An empty result is not a fault: the single-thread decode below then does the work
            // from the start.
            if (auto result = vexa::core::decodeLossyOnTwoThreads(
                    file_, checked_.width, checked_.height, qp, output, decoder_.allocator)) {
                return *result;
            }
        }
        return vexa::core::decodeLossy(file_, checked_.width, checked_.height, qp, output,
                                       decoder_.allocator);
    }

    // Rows at and after report.rows_decoded become mid-grey.
    void greyAfterDecodedRows(std::uint8_t* native) const {
        // If the stream was found too short beforehand, rows_decoded is still 0 from begin and the
        // whole image turns grey. With 40 of 100 rows decoded, the fill starts 40 * rowBytes() in
        // and covers 60 * width pixels.
        const std::size_t rows = decoder_.report.rows_decoded;
        vexa::api::fillGrey(native + rows * rowBytes(), wide(),
                            (checked_.height - rows) * checked_.width);
    }

  private:
    vexa_decoder& decoder_;
    ByteSpan file_;
    const CheckedHeader& checked_;
    bool twoThreads_ = false;
};

// What vexa_decode and vexa_decode_bands share up to the allocation: the arguments, the header,
// the format, the limits and the stream's least length.
struct Prepared {
    CheckedHeader checked;
    Fault streamFault;  // a stream too short for its sizes, kept for the partial form
};

vexa_status prepare(vexa_decoder& decoder, ByteSpan file, vexa_format format, std::uint32_t flags,
                    Prepared& prepared) {
    if (!isFormat(format)) {
        return failWith(decoder, VEXA_ERROR_INVALID_ARGUMENT,
                        "invalid argument: unknown pixel format");
    }
    if ((flags & ~kKnownFlags) != 0) {
        return failWith(decoder, VEXA_ERROR_INVALID_ARGUMENT, "invalid argument: unknown flag");
    }
    if (const Fault fault = vexa::core::checkFile(file, prepared.checked)) {
        return failWith(decoder, fault);
    }
    if (!formatFitsCoding(format, infoOf(prepared.checked).coding)) {
        return failWith(decoder, VEXA_ERROR_INVALID_ARGUMENT,
                        "invalid argument: the pixel format does not exist for this coding");
    }
    return VEXA_OK;
}

// The limits, against the image's pixels and the scratch memory the decode will take.
vexa_status checkLimits(vexa_decoder& decoder, const CheckedHeader& checked,
                        std::uint64_t scratchBytes) {
    const std::uint64_t pixels = std::uint64_t{checked.width} * checked.height;
    // A limit of 0 is no limit, and an image exactly at the limit passes.
    if (decoder.maxPixels != 0 && pixels > decoder.maxPixels) {
        return failWith(decoder, Fault{.reason = Reason::kOverLimit,
                                       .site = FaultSite::kPixels,
                                       .value = static_cast<std::int64_t>(pixels),
                                       .expected = decoder.maxPixels});
    }
    if (decoder.maxBytes != 0 && scratchBytes > decoder.maxBytes) {
        return failWith(decoder, Fault{.reason = Reason::kOverLimit,
                                       .site = FaultSite::kMemory,
                                       .value = static_cast<std::int64_t>(scratchBytes),
                                       .expected = decoder.maxBytes});
    }
    return VEXA_OK;
}

vexa_status noMemory(vexa_decoder& decoder, std::size_t bytes) {
    return failWith(decoder, Fault{.reason = Reason::kNoMemory,
                                   .site = FaultSite::kMemory,
                                   .value = static_cast<std::int64_t>(bytes)});
}

// Decodes into native, or only greys it when the stream was found too short up front. With
// allowPartial the rows after a data fault become mid-grey. Returns the first fault.
Fault decodeInto(NativeDecode& decode, const Fault& streamFault, std::uint8_t* native,
                 bool allowPartial) {
    // A stream fault found beforehand skips the decode, because the file is too short for the
    // picture its header describes.
    const Fault fault = streamFault ? streamFault : decode.run(native);
    // Other faults, such as no memory, get no grey: there is no picture to complete.
    if (fault && allowPartial && isDataFault(fault.reason)) decode.greyAfterDecodedRows(native);
    return fault;
}

// Whether the decoded image goes to the caller: after success, and after a data fault in the
// partial form.
bool keepsRows(const Fault& fault, bool allowPartial) {
    // allowPartial excuses data faults alone, so running out of memory still yields no image.
    return !fault || (allowPartial && isDataFault(fault.reason));
}

vexa_status endWith(vexa_decoder& decoder, const Fault& fault) {
    return fault ? failWith(decoder, fault) : VEXA_OK;
}

// Whether rows of rowBytes bytes, step bytes apart, fit in size bytes.
bool rowsFit(std::uint64_t rowBytes, std::uint64_t step, std::uint64_t rows, std::uint64_t size) {
    if (rowBytes > size) return false;
    // The last row needs rowBytes and not a full step. Four rows of 300 bytes at step 304 need 3 *
    // 304 + 300 = 1212: with size 1211, 911 / 3 is 303 and they do not fit. Dividing also avoids
    // an overflowing rows * step.
    return rows <= 1 || step <= (size - rowBytes) / (rows - 1);
}

std::uint64_t strideMagnitude(std::ptrdiff_t stride) {
    const auto bits = static_cast<std::uint64_t>(stride);
    // Negating in unsigned arithmetic is defined even for the smallest ptrdiff_t, which has no
    // positive counterpart. A stride of -304 gives 304.
    return stride < 0 ? 0 - bits : bits;
}

// The bands the callback gets: rows of the caller's format gathered kBandRows at a time (fewer in
// the last band and before a fault), whatever height of band the coding's decoder finishes.
class BandOutput {
  public:
    // bandRows_ shrinks to the height for a short image. The band span must hold at least
    // bytesFor(checked, format) bytes, because rowAt does no bounds check.
    BandOutput(const CheckedHeader& checked, vexa_format format, bool replicate,
               std::span<std::uint8_t> band, vexa_band_callback callback, void* user)
        : width_(checked.width),
          height_(checked.height),
          wide_(checked.coding == Coding::kLossless18),
          format_(format),
          replicate_(replicate),
          rowBytes_(checked.width * vexa_format_bytes_per_pixel(format)),
          bandRows_(std::min<std::size_t>(kBandRows, checked.height)),
          band_(band),
          callback_(callback),
          user_(user) {}

    // The bytes of the band buffer for an image in format.
    static std::uint64_t bytesFor(const CheckedHeader& checked, vexa_format format) {
        // A 100-pixel-wide RGB888 image takes 100 * 3 * 16 = 4800 bytes, or 3000 when it is 10
        // rows high. The product is 64-bit, so vexa_decode_bands can compare it with SIZE_MAX
        // before narrowing.
        return std::uint64_t{checked.width} * vexa_format_bytes_per_pixel(format) *
               std::min<std::size_t>(kBandRows, checked.height);
    }

    // rows native rows from image row first on, in the order the decode finishes them.
    void take(std::size_t first, std::size_t rows, const std::uint8_t* native) {
        const std::size_t nativeRowBytes = width_ * (wide_ ? 3 : 2);
        for (std::size_t done = 0; done < rows && !aborted_;) {
            // Takes no more than the band still has room for. If 8 rows are gathered and 12
            // arrive, 8 fill the band and go out, and the other 4 start the next.
            const std::size_t count = std::min(rows - done, bandRows_ - filled_);
            // The rows must follow on from those already taken: rowAt places them by image row
            // relative to bandFirst_, while filled_ just counts them, so a gap would send
            // unwritten rows to the callback.
            vexa::api::convertPixels(native + done * nativeRowBytes, wide_, count * width_, format_,
                                     replicate_, rowAt(first + done));
            done += count;
            filled_ += count;
            // The second test sends the short last band: at height 40 the bands have 16, 16 and 8
            // rows.
            if (filled_ == bandRows_ || bandFirst_ + filled_ == height_) flush();
        }
    }

    // Mid-grey rows from the first row not taken to the last row of the image.
    void greyToTheEnd() {
        // The grey is made in native form and converted, so it matches what the same grey would
        // give through take with this format and replicate setting. One pixel is converted and
        // then copied.
        std::array<std::uint8_t, 3> nativeGrey{};
        vexa::api::fillGrey(nativeGrey.data(), wide_, 1);
        std::array<std::uint8_t, 4> grey{};
        vexa::api::convertPixels(nativeGrey.data(), wide_, 1, format_, replicate_, grey.data());
        const std::size_t pixelBytes = rowBytes_ / width_;
        // Starts behind the rows already in the band, so decoded and grey rows can share a band.
        while (!aborted_ && bandFirst_ + filled_ < height_) {
            std::uint8_t* row = rowAt(bandFirst_ + filled_);
            for (std::size_t x = 0; x < width_; ++x) {
                std::memcpy(row + x * pixelBytes, grey.data(), pixelBytes);
            }
            ++filled_;
            if (filled_ == bandRows_ || bandFirst_ + filled_ == height_) flush();
        }
    }

    // Hands on the rows gathered so far, if any.
    void flush() {
        if (filled_ == 0 || aborted_) return;
        // A nonzero return stops delivery. bandFirst_ and filled_ stay as they are, so abortedAt
        // still names the band the callback refused.
        if (callback_(user_, static_cast<std::uint32_t>(bandFirst_),
                      static_cast<std::uint32_t>(filled_), band_.data(), rowBytes_) != 0) {
            aborted_ = true;
            return;
        }
        // The next rows overwrite the same buffer, so the callback has to use or copy the data
        // before it returns.
        bandFirst_ += filled_;
        filled_ = 0;
    }

    bool aborted() const { return aborted_; }
    // The first row of the band whose callback asked to stop.
    std::size_t abortedAt() const { return bandFirst_; }

  private:
    // y must lie in the current band, from bandFirst_ up to bandRows_ rows on; a smaller y would
    // wrap, as the difference is unsigned.
    std::uint8_t* rowAt(std::size_t y) { return band_.data() + (y - bandFirst_) * rowBytes_; }

    std::size_t width_;
    std::size_t height_;
    bool wide_;
    vexa_format format_;
    bool replicate_;
    std::size_t rowBytes_;
    std::size_t bandRows_;
    std::span<std::uint8_t> band_;
    vexa_band_callback callback_;
    void* user_;
    std::size_t bandFirst_ = 0;  // the image row of the band's first row
    std::size_t filled_ = 0;     // rows gathered in the band
    bool aborted_ = false;
};

// Decodes through the core's band decoders into output, and fills the report's stream fields.
// A callback that asks to stop leaves the decode running to its end, without the conversions, so
// that the report is that of the whole decode.
Fault decodeBandsTo(vexa_decoder& decoder, ByteSpan file, const CheckedHeader& checked,
                    BandOutput& output) {
    auto take = [&](std::size_t first, std::size_t rows, std::span<const std::uint8_t> native) {
        output.take(first, rows, native.data());
    };
    const vexa::core::LosslessResult result =
        vexa::api::decodeNativeBands(file, checked, decoder.allocator, vexa::core::BandSink(take));
    recordStreams(decoder.report, result, checked.height, file.size());
    return result.fault;
}

}  // namespace

extern "C" {

const char* vexa_status_string(vexa_status status) {
    switch (status) {
        case VEXA_OK:
            return "success";
        case VEXA_ERROR_INVALID_ARGUMENT:
            return "invalid argument";
        case VEXA_ERROR_NOT_VEXA:
            return "not a Vexa file";
        case VEXA_ERROR_UNSUPPORTED_VERSION:
            return "unsupported version";
        case VEXA_ERROR_UNSUPPORTED_CODING:
            return "unsupported coding";
        case VEXA_ERROR_BAD_SIZE:
            return "bad size";
        case VEXA_ERROR_TRUNCATED:
            return "truncated";
        case VEXA_ERROR_DAMAGED:
            return "damaged data";
        case VEXA_ERROR_ESCAPE_OUTSIDE_FILE:
            return "escape stream outside the file";
        case VEXA_ERROR_OVER_LIMIT:
            return "over the limit";
        case VEXA_ERROR_NO_MEMORY:
            return "no memory";
        case VEXA_ERROR_BUFFER_TOO_SMALL:
            return "output buffer too small";
        case VEXA_ERROR_ABORTED:
            return "aborted by the caller";
    }
    return "unknown status";
}

std::uint32_t vexa_version(void) {
    // Major sits from bit 16 up, minor in bits 8 to 15 and patch below, so versions compare as
    // plain numbers; 1.1.0 is 65536 + 256 = 65792.
    return (kVersionMajor << 16) | (kVersionMinor << 8) | kVersionPatch;
}

std::size_t vexa_format_bytes_per_pixel(vexa_format format) {
    switch (format) {
        case VEXA_FORMAT_RGB888:
        case VEXA_FORMAT_BGR888:
        case VEXA_FORMAT_18RGB:
            return 3;
        case VEXA_FORMAT_RGBA8888:
        case VEXA_FORMAT_BGRA8888:
            return 4;
        case VEXA_FORMAT_RGB565:
            return 2;
    }
    // An unknown format gives 0. vexa_decoded_size divides by this result and so tests the format
    // first.
    return 0;
}

vexa_status vexa_probe(const std::uint8_t* data, std::size_t size, vexa_info* info) {
    // A null pointer with size 0 is let through as an empty file, so it gets the header check's
    // verdict instead.
    if ((data == nullptr && size != 0) || info == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    CheckedHeader checked;
    const Fault fault = vexa::core::checkFile({data, size}, checked);
    if (fault) return statusOf(fault.reason);
    *info = infoOf(checked);
    return VEXA_OK;
}

std::size_t vexa_decoded_size(const vexa_info* info, vexa_format format) {
    if (info == nullptr || !formatFitsCoding(format, info->coding)) return 0;
    const std::uint64_t pixels = std::uint64_t{info->width} * info->height;
    const std::uint64_t perPixel = vexa_format_bytes_per_pixel(format);
    // Tested by division because the product could wrap to a small number, and a caller would then
    // allocate too little.
    if (pixels > std::numeric_limits<std::uint64_t>::max() / perPixel) return 0;
    const std::uint64_t bytes = pixels * perPixel;
    return bytes > SIZE_MAX ? 0 : static_cast<std::size_t>(bytes);
}

vexa_decoder* vexa_decoder_new(const vexa_allocator* allocator) {
    // Both functions are needed or neither, since memory from a custom alloc could not go back
    // through the default delete, nor the other way round.
    if (allocator != nullptr && (allocator->alloc == nullptr || allocator->free == nullptr)) {
        return nullptr;
    }
    const Allocator memory = allocator == nullptr
                                 ? Allocator{}
                                 : Allocator{allocator->alloc, allocator->free, allocator->user};
    void* place = memory.alloc == nullptr ? ::operator new(sizeof(vexa_decoder), std::nothrow)
                                          : memory.alloc(memory.user, sizeof(vexa_decoder));
    if (place == nullptr) return nullptr;
    auto* decoder = new (place) vexa_decoder;
    decoder->allocator = memory;
    begin(*decoder);
    return decoder;
}

void vexa_decoder_free(vexa_decoder* decoder) {
    if (decoder == nullptr) return;
    // The allocator is copied out first, as the decoder that holds it is destroyed before its
    // memory goes back.
    const Allocator memory = decoder->allocator;
    decoder->~vexa_decoder();
    if (memory.free == nullptr) {
        ::operator delete(decoder, std::nothrow);
    } else {
        memory.free(memory.user, decoder);
    }
}

vexa_status vexa_decoder_set_limits(vexa_decoder* decoder, std::uint64_t max_pixels,
                                    std::uint64_t max_bytes) {
    if (decoder == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    decoder->maxPixels = max_pixels;
    decoder->maxBytes = max_bytes;
    return VEXA_OK;
}

vexa_status vexa_decoder_set_threads(vexa_decoder* decoder, int threads) {
    // A count above 1 allows a second thread for lossy pictures in vexa_decode; 0 and 1 both stay
    // on one.
    if (decoder == nullptr || threads < 0) return VEXA_ERROR_INVALID_ARGUMENT;
    decoder->threads = threads;
    return VEXA_OK;
}

vexa_status vexa_decode(vexa_decoder* decoder, const std::uint8_t* data, std::size_t size,
                        vexa_format format, std::uint32_t flags, std::uint8_t* out,
                        std::size_t out_size, std::ptrdiff_t stride) {
    if (decoder == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    // Comes before the argument checks below so that their failures land in a fresh report.
    begin(*decoder);
    if ((data == nullptr && size != 0) || out == nullptr) {
        return failWith(*decoder, VEXA_ERROR_INVALID_ARGUMENT, "invalid argument: a null buffer");
    }
    const ByteSpan file(data, size);
    Prepared prepared;
    if (const vexa_status status = prepare(*decoder, file, format, flags, prepared)) return status;
    const CheckedHeader& checked = prepared.checked;

    const std::uint64_t rowBytes =
        std::uint64_t{checked.width} * vexa_format_bytes_per_pixel(format);
    // A stride of 0 means packed rows. For a negative one just the distance matters here; its
    // direction is applied when the rows are placed.
    const std::uint64_t step = stride == 0 ? rowBytes : strideMagnitude(stride);
    if (step < rowBytes) {
        return failWith(*decoder, VEXA_ERROR_INVALID_ARGUMENT,
                        "invalid argument: the stride is shorter than a row");
    }
    if (!rowsFit(rowBytes, step, checked.height, out_size)) {
        decoder->message.printf("output buffer too small: %zu bytes for %zu rows of %zu bytes",
                                out_size, checked.height, static_cast<std::size_t>(rowBytes));
        decoder->report.status = VEXA_ERROR_BUFFER_TOO_SMALL;
        return VEXA_ERROR_BUFFER_TOO_SMALL;
    }

    NativeDecode decode(*decoder, file, checked);
    // The native layout packed tightly goes straight into the caller's buffer.
    const bool native = format == (decode.wide() ? VEXA_FORMAT_18RGB : VEXA_FORMAT_RGB565);
    // run treats an RGB565 image as 16-bit values, so an odd address cannot be written directly
    // and goes through scratch memory instead. Spaced or bottom-up rows do too, because the native
    // image is packed from the top.
    const bool direct = native && step == rowBytes && stride >= 0 &&
                        (decode.wide() || reinterpret_cast<std::uintptr_t>(out) % 2 == 0);
    // The image counts toward the limit only when it needs its own buffer. A 100 x 50 lossless16
    // picture adds 100 * 50 * 2 = 10000 bytes unless it goes direct.
    const std::uint64_t scratch = decode.codingScratchBytes() + (direct ? 0 : decode.imageBytes());
    if (const vexa_status status = checkLimits(*decoder, checked, scratch)) return status;
    // The difference is the image buffer alone, 0 in the direct case.
    decode.allowTwoThreads(scratch - decode.codingScratchBytes());
    const Fault streamFault =
        vexa::core::checkStreamBound(checked.header, checked.family, file.size());
    const bool allowPartial = (flags & VEXA_DECODE_ALLOW_PARTIAL) != 0;
    // A file too short for its picture is refused before the image is allocated; with allowPartial
    // the fault is carried on and yields a grey picture.
    if (streamFault && !allowPartial) return failWith(*decoder, streamFault);

    if (direct) {
        // The lossless decoders read pixels not decoded yet as 0.
        if (checked.coding == Coding::kLossless16) std::memset(out, 0, decode.imageBytes());
        return endWith(*decoder, decodeInto(decode, streamFault, out, allowPartial));
    }
    const Scratch<std::uint8_t> image(decoder->allocator, decode.imageBytes());
    if (!image) return noMemory(*decoder, decode.imageBytes());
    const Fault fault = decodeInto(decode, streamFault, image.data(), allowPartial);
    const vexa_status status = endWith(*decoder, fault);
    // On this path out has not been touched yet, so a fault that keeps no rows leaves the caller's
    // buffer as it was.
    if (!keepsRows(fault, allowPartial)) return status;
    const bool replicate = (flags & VEXA_DECODE_REPLICATE_BITS) != 0;
    if (step == rowBytes && stride >= 0) {
        // Rows packed tightly top-down are one run of pixels.
        vexa::api::convertPixels(image.data(), decode.wide(), checked.width * checked.height,
                                 format, replicate, out);
        return status;
    }
    for (std::size_t y = 0; y < checked.height; ++y) {
        // out is the lowest address for either direction. With 3 rows and a negative stride, image
        // row 0 goes to place 2 and row 2 to place 0.
        const std::size_t placed = stride < 0 ? checked.height - 1 - y : y;
        vexa::api::convertPixels(image.data() + y * decode.rowBytes(), decode.wide(), checked.width,
                                 format, replicate, out + placed * step);
    }
    return status;
}

vexa_status vexa_decode_bands(vexa_decoder* decoder, const std::uint8_t* data, std::size_t size,
                              vexa_format format, std::uint32_t flags, vexa_band_callback callback,
                              void* user) {
    if (decoder == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    begin(*decoder);
    if ((data == nullptr && size != 0) || callback == nullptr) {
        return failWith(*decoder, VEXA_ERROR_INVALID_ARGUMENT,
                        "invalid argument: a null buffer or callback");
    }
    const ByteSpan file(data, size);
    Prepared prepared;
    if (const vexa_status status = prepare(*decoder, file, format, flags, prepared)) return status;
    const CheckedHeader& checked = prepared.checked;

    const std::uint64_t bandBytes = BandOutput::bytesFor(checked, format);
    // The memory of the native band decoder counts together with the band of converted rows handed
    // to the callback.
    const std::uint64_t scratch = vexa::api::nativeBandScratchBytes(checked) + bandBytes;
    if (const vexa_status status = checkLimits(*decoder, checked, scratch)) return status;
    const Fault streamFault =
        vexa::core::checkStreamBound(checked.header, checked.family, file.size());
    const bool allowPartial = (flags & VEXA_DECODE_ALLOW_PARTIAL) != 0;
    if (streamFault && !allowPartial) return failWith(*decoder, streamFault);

    if (bandBytes > SIZE_MAX) return noMemory(*decoder, SIZE_MAX);
    const Scratch<std::uint8_t> band(decoder->allocator, static_cast<std::size_t>(bandBytes));
    if (!band) return noMemory(*decoder, static_cast<std::size_t>(bandBytes));
    BandOutput output(checked, format, (flags & VEXA_DECODE_REPLICATE_BITS) != 0, band.span(),
                      callback, user);
    // In the partial form a stream fault reaches greyToTheEnd with no rows taken, so the callback
    // gets a wholly grey picture.
    const Fault fault = streamFault ? streamFault : decodeBandsTo(*decoder, file, checked, output);
    // Without the partial form the rows before a fault still go out: they were finished before
    // the decode met it.
    if (fault && allowPartial && isDataFault(fault.reason)) {
        output.greyToTheEnd();
    } else {
        // After a decode without a fault the last band has already gone out and this does nothing.
        output.flush();
    }
    const vexa_status status = endWith(*decoder, fault);
    // A stop by the callback outranks a data fault in the returned status and message, while the
    // fault's offset and block stay in the report.
    if (!output.aborted()) return status;
    decoder->message.printf("aborted by the caller at row %zu", output.abortedAt());
    decoder->report.status = VEXA_ERROR_ABORTED;
    return VEXA_ERROR_ABORTED;
}

vexa_status vexa_decoder_report(const vexa_decoder* decoder, vexa_report* report) {
    if (decoder == nullptr || report == nullptr) return VEXA_ERROR_INVALID_ARGUMENT;
    *report = decoder->report;
    return VEXA_OK;
}

const char* vexa_decoder_message(const vexa_decoder* decoder) {
    // begin clears the message, so read or copy the text before the next decode on the same
    // decoder.
    return decoder == nullptr ? "invalid argument: no decoder" : decoder->message.text();
}

}  // extern "C"
