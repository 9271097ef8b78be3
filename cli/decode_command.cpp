// SPDX-License-Identifier: BSD-2-Clause
#include "cli/decode_command.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/batch.h"
#include "cli/bmp_stream.h"
#include "cli/input_file.h"
#include "cli/input_list.h"
#include "cli/job_plan.h"
#include "cli/output_encoding.h"
#include "cli/output_file.h"
#include "cli/picture_decode.h"
#include "vexa/vexa.h"

namespace vexa::cli {
namespace {

// Turns Vexa files into PNG, BMP, PPM or PAM. runDecode collects the inputs, settles the format,
// plans the jobs and gives runBatch a factory that makes one DecodeProcessor per worker. For each
// job the processor reads the file, starts the picture, then either streams BMP rows to disk or
// decodes the whole picture and encodes it. Its decoder and buffers carry over from job to job, so
// one processor must not serve two threads at once. A reason left empty after writing means
// success, and only then is the outcome marked converted or partial.
struct DecoderDeleter {
    void operator()(vexa_decoder* decoder) const { vexa_decoder_free(decoder); }
};
using Decoder = std::unique_ptr<vexa_decoder, DecoderDeleter>;

// The extension is compared in lower case, so the one passed in must be lower case with its dot:
// "A.VXI" matches ".vxi". Only the last extension counts.
bool hasExtension(const std::string& path, const char* extension) {
    std::string found = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return found == extension;
}

std::string partialReason(const DecodedPicture& picture) {
    // Rows count from 0, so the number of good rows is also the index of the first bad one: with 5
    // decoded, rows 0 to 4 hold and row 5 is named.
    const std::uint32_t row = picture.report.rows_decoded;
    return picture.message + "; rows from " + std::to_string(row) + " on are grey (first bad row " +
           std::to_string(row) + " of " + std::to_string(picture.info.height) + ")";
}

class DecodeProcessor {
  public:
    DecodeProcessor(const DecodeOptions& options, OutputFormat format)
        : options_(options), format_(format), decoder_(vexa_decoder_new(nullptr)) {}

    Outcome operator()(const Job& job) {
        Outcome outcome;
        // A decoder that could not be made fails each job with a reason instead of ending the run.
        if (!decoder_) {
            outcome.reason = "out of memory: no decoder";
            return outcome;
        }
        // Only files found by walking a folder are passed over quietly; one named by the user goes
        // on and fails with a reason. The name is tested first, so the content is looked at only
        // when the extension does not match.
        if (job.input.fromWalk && !hasExtension(job.input.path, ".vxi") &&
            !startsWithVexaMagic(job.input.path)) {
            outcome.status = Status::kSkipped;
            outcome.reason = "not a Vexa file";
            return outcome;
        }
        if (!readWholeFile(job.input.path, file_, &outcome.reason)) return outcome;
        outcome.size = file_.size();
        const DecodeSettings settings{layoutFor(format_, options_.nativeDepth),
                                      options_.allowPartial, options_.sizeLimit, options_.threads};
        DecodedPicture picture;
        if (!startPicture(decoder_.get(), file_.span(), settings, picture)) {
            // describe still runs, because the header may have been read before the start failed.
            describe(picture, outcome);
            outcome.reason = picture.message;
        } else if (streamsBmp(job, picture.info)) {
            streamBmp(job, settings, picture, outcome);
        } else {
            // The pixel buffer is lent to the picture and taken back after the output is written,
            // so its memory serves the next file.
            decodeWholePicture(decoder_.get(), file_.span(), settings, std::move(pixels_), picture);
            writeOutput(job, picture, outcome);
            pixels_ = std::move(picture.pixels);
        }
        return outcome;
    }

  private:
    // Whether the BMP goes to its file band by band. Standard output is written in order, a
    // missing folder is made only once a decode has succeeded, and two threads for one picture
    // decode it whole.
    bool streamsBmp(const Job& job, const vexa_info& info) const {
        if (format_ != OutputFormat::kBmp || job.output == kStandardStream) return false;
        if (options_.threads > 1 && info.coding == VEXA_CODING_LOSSY16) return false;
        const std::filesystem::path parent = std::filesystem::path(job.output).parent_path();
        std::error_code error;
        // An empty parent means the current folder. If the folder cannot be examined, the answer
        // is false and the picture is decoded whole.
        return parent.empty() || std::filesystem::is_directory(parent, error);
    }

    void streamBmp(const Job& job, const DecodeSettings& settings, DecodedPicture& picture,
                   Outcome& outcome) {
        // The stream borrows chunk_, so it must be gone before the next job uses that memory; it
        // ends with this method.
        BmpStream stream(job.output, picture.info, chunk_);
        describe(picture, outcome);
        if (!stream.ready()) {
            outcome.reason = noRoomMessage(picture.info);
            return;
        }
        DecodeSettings stored = settings;
        // BmpStream widens stored pixels to BGR itself, so the bands must arrive in the native
        // layout, not the one chosen for whole pictures.
        stored.layout = PixelLayout::kNative;
        decodePictureBands(decoder_.get(), file_.span(), stored, BmpStream::takeBand, &stream,
                           picture);
        // Returning without finish drops the stream, so the output keeps whatever it held before.
        if (!picture.hasPixels) {
            outcome.reason = picture.message;
            return;
        }
        // Damage is not an obstacle here: a picture with pixels but a bad status is still
        // finished, and markWritten then calls it partial.
        outcome.reason = stream.finish();
        if (outcome.reason.empty()) markWritten(picture, outcome);
    }

    void writeOutput(const Job& job, const DecodedPicture& picture, Outcome& outcome) const {
        describe(picture, outcome);
        if (!picture.hasPixels) {
            outcome.reason = picture.message;
            return;
        }
        EncodedOutput output;
        // encodeOutput fills in the reason when it fails, and nothing has been written at that
        // point.
        if (!encodeOutput(format_, picture, options_.nativeDepth, options_.pngLevel, output,
                          &outcome.reason)) {
            return;
        }
        outcome.reason = writeOutputFile(job.output, output.blocks());
        if (outcome.reason.empty()) markWritten(picture, outcome);
    }

    // Must be called only once the output is in place. A partial result gets its reason here,
    // after the callers have used the empty reason as their sign of success.
    static void markWritten(const DecodedPicture& picture, Outcome& outcome) {
        if (picture.status != VEXA_OK) {
            outcome.status = Status::kPartial;
            outcome.reason = partialReason(picture);
            outcome.rowsDecoded = picture.report.rows_decoded;
        } else {
            outcome.status = Status::kConverted;
        }
    }

    static void describe(const DecodedPicture& picture, Outcome& outcome) {
        // Width 0 means that no header was understood, so the outcome keeps its initial coding and
        // size.
        if (picture.info.width == 0) return;
        outcome.coding = codingName(picture.info.coding);
        outcome.width = picture.info.width;
        outcome.height = picture.info.height;
    }

    // Held by reference: the options must outlive the processor, as they do while runDecode waits
    // for runBatch.
    const DecodeOptions& options_;
    OutputFormat format_;
    Decoder decoder_;
    // The worker's input, pixel and BMP chunk memory, reused from file to file.
    ByteBuffer file_;
    ByteBuffer pixels_;
    ByteBuffer chunk_;
};

}  // namespace

// --format wins over the name given with -o. "-o x.BMP" gives BMP; a name with no known extension,
// or none at all, gives PNG.
OutputFormat chooseFormat(const DecodeOptions& options) {
    if (options.format) return *options.format;
    for (const OutputFormat format :
         {OutputFormat::kPng, OutputFormat::kBmp, OutputFormat::kPpm, OutputFormat::kPam}) {
        if (hasExtension(options.batch.output, extensionOf(format))) return format;
    }
    return OutputFormat::kPng;
}

int runDecode(const DecodeOptions& options) {
    std::string error;
    auto inputs = collectInputs(options.inputs, &error);
    if (!inputs) {
        std::fprintf(stderr, "vexa: %s: %s\n", options.inputs.filesFrom.c_str(), error.c_str());
        // A list that cannot be read is a failed run, status 1; unusable option combinations below
        // give 2, as usage errors do.
        return 1;
    }
    const OutputFormat format = chooseFormat(options);
    if (options.nativeDepth && format != OutputFormat::kPng && format != OutputFormat::kPam) {
        std::fprintf(stderr, "vexa: --depth native needs PNG or PAM output\n");
        return 2;
    }
    const auto jobs = planJobs(std::move(*inputs), options.batch, extensionOf(format), &error);
    if (!jobs) {
        std::fprintf(stderr, "vexa: %s\nRun 'vexa decode --help' for the options.\n",
                     error.c_str());
        return 2;
    }
    return runBatch(*jobs, options.batch, [&options, format]() -> JobProcessor {
        // std::function needs a callable that can be copied, and a processor owning its decoder
        // cannot be. The shared pointer makes copies refer to one processor, while each call of
        // the factory makes a new one.
        return [processor = std::make_shared<DecodeProcessor>(options, format)](const Job& job) {
            return (*processor)(job);
        };
    });
}

const char* extensionOf(OutputFormat format) {
    switch (format) {
        case OutputFormat::kPng:
            return ".png";
        case OutputFormat::kBmp:
            return ".bmp";
        case OutputFormat::kPpm:
            return ".ppm";
        case OutputFormat::kPam:
            return ".pam";
    }
    // Reached only by a value outside the enum; the switch has no default.
    return ".png";
}

}  // namespace vexa::cli
