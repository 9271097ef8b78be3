// SPDX-License-Identifier: BSD-2-Clause
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

#include "vexa/vexa.h"

namespace vexa::cli {
namespace {

// Defines the three subcommands, parses the arguments and returns either one filled options
// structure or an exit status. parseCommandLine creates the structures, and the add functions bind
// CLI11 options to their fields by reference, so parsing writes straight into them. Limits on one
// value are checked by the parser; rules that span several options, such as having an input from
// either of two sources, are checked once parsing has ended. Problems found on either path go
// through usageError and give this status.
constexpr int kExitUsage = 2;

std::string versionText() {
    const std::uint32_t library = vexa_version();
    // The library packs its version into one integer, with the low two bytes as minor and patch:
    // 0x010203 reads as 1.2.3. The major part is not masked and takes all the bits above them.
    return "vexa " VEXA_VERSION " (decoder library " + std::to_string(library >> 16) + "." +
           std::to_string((library >> 8) & 0xFF) + "." + std::to_string(library & 0xFF) + ")";
}

void addInputs(CLI::App& command, InputOptions& inputs, const char* what) {
    // Not marked as required, because --files-from can supply the inputs instead; hasInputs makes
    // that check after parsing.
    command.add_option("inputs", inputs.paths, what)->type_name("IN");
    command.add_flag("-r,--recursive", inputs.recursive, "read folders and their subfolders");
    command
        .add_option("--files-from", inputs.filesFrom,
                    "read input paths from FILE, one a line ('-': standard input)")
        ->type_name("FILE");
    command.add_flag("-0,--null", inputs.nulSeparated, "paths in --files-from end with NUL");
}

// Adds the options that decode and encode share. CLI11 refuses two options with the same name in
// one command, so encode, which uses -q for --qp, passes false and gets --quiet alone.
void addBatch(CLI::App& command, BatchOptions& batch, bool quietHasShortName) {
    // The pointer is kept so that --output-dir can exclude this option; giving both is a parse
    // error.
    auto* output = command
                       .add_option("-o,--output", batch.output,
                                   "the output of a single input ('-': standard output)")
                       ->type_name("OUT");
    command
        .add_option("--output-dir", batch.outputDir,
                    "write outputs under DIR, repeating the folders below each walked input")
        ->type_name("DIR")
        ->excludes(output);
    command.add_flag("--skip-existing", batch.skipExisting, "leave inputs whose output exists");
    command.add_flag("--keep-mtime", batch.keepMtime,
                     "give each output its input's modification time");
    command.add_option("-j,--jobs", batch.jobs, "parallel workers (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u));
    command
        .add_option("--report", batch.reportPath,
                    "append one JSON line per input to FILE (path, status, reason, ...)")
        ->type_name("FILE");
    command.add_flag(quietHasShortName ? "-q,--quiet" : "--quiet", batch.quiet,
                     "no progress, no summary; failures are still reported");
    command.add_flag("-v,--verbose", batch.verbose, "a line for every input");
}

void addDecode(CLI::App& app, DecodeOptions& options) {
    CLI::App* decode = app.add_subcommand("decode", "Vexa files to PNG, BMP, PPM or PAM");
    addInputs(*decode, options.inputs, "Vexa files or, with -r, folders ('-': standard input)");
    addBatch(*decode, options.batch, true);
    // The transformer replaces the word typed by its enum value before it is stored. Case is
    // ignored, so PNG and png choose the same format.
    static const std::map<std::string, OutputFormat> formats = {{"png", OutputFormat::kPng},
                                                                {"bmp", OutputFormat::kBmp},
                                                                {"ppm", OutputFormat::kPpm},
                                                                {"pam", OutputFormat::kPam}};
    decode
        ->add_option("--format", options.format,
                     "png, bmp, ppm or pam (default: from -o, else png)")
        ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case))
        ->type_name("FORMAT");
    decode->add_option("--png-level", options.pngLevel, "PNG compression 0 (none) to 9 (smallest)")
        ->check(CLI::Range(0, 9))
        ->default_val(kDefaultPngLevel)
        ->type_name("N");
    // The words map straight to the flag nativeDepth. No case filter is given, so "Native" does
    // not match. Whether the output format can hold native samples is checked in runDecode,
    // because the format may depend on -o.
    static const std::map<std::string, bool> depths = {{"8", false}, {"native", true}};
    decode
        ->add_option("--depth", options.nativeDepth,
                     "8 (default) or native: the stored 5/6/5 or 6/6/6 bits in 16-bit samples")
        ->transform(CLI::CheckedTransformer(depths))
        ->type_name("DEPTH");
    decode->add_flag("--allow-partial", options.allowPartial,
                     "write damaged or truncated files: rows before the fault, grey after it");
    decode
        ->add_option("--size-limit", options.sizeLimit, "refuse images of more than PIXELS pixels")
        ->type_name("PIXELS");
    // This multiplies with -j: 4 workers with 2 threads each may keep 8 threads busy.
    decode
        ->add_option("--threads", options.threads,
                     "threads per picture (a large lossy picture gains from 2; default 1), in "
                     "each of the -j workers")
        ->check(CLI::Range(1, 4096))
        ->type_name("N");
}

// info takes plain paths without folders, lists or batch options, so the parser itself can insist
// on at least one file.
void addInfo(CLI::App& app, InfoOptions& options) {
    CLI::App* info = app.add_subcommand("info", "check Vexa files and tell what they hold");
    info->add_option("files", options.paths, "Vexa files ('-': standard input)")
        ->required()
        ->type_name("FILE");
    info->add_flag("--json", options.json, "one JSON object a line");
    info->add_flag("-q,--quiet", options.quiet, "print only the files that are not valid");
}

void addEncode(CLI::App& app, EncodeCommandOptions& options) {
    CLI::App* encode = app.add_subcommand("encode", "PNG or BMP images to Vexa files");
    addInputs(*encode, options.inputs, "PNG or BMP images or, with -r, folders");
    // False leaves the short name -q free for the quantiser below.
    addBatch(*encode, options.batch, false);
    // These names are matched exactly, unlike those of --table, where A and a are the same choice.
    static const std::map<std::string, EncodeMode> modes = {{"lossless16", EncodeMode::kLossless16},
                                                            {"lossless18", EncodeMode::kLossless18},
                                                            {"lossy", EncodeMode::kLossy},
                                                            {"auto", EncodeMode::kAutomatic}};
    encode
        ->add_option("--mode", options.encode.mode,
                     "lossless16 (default), lossless18, lossy or auto (lossless16 or lossy, the "
                     "smaller at the quality asked for)")
        ->transform(CLI::CheckedTransformer(modes))
        ->type_name("MODE");
    encode
        ->add_option("-q,--qp", options.encode.qp,
                     "lossy quantiser 1 (finest) to 51; default 24; 0 only with --force")
        ->check(CLI::Range(0, 51))
        ->type_name("N");
    encode
        ->add_option("--psnr", options.encode.targetPsnr,
                     "lossy or auto: the smallest file whose PSNR reaches DB")
        ->check(CLI::PositiveNumber)
        ->check(CLI::Range(0.0, 200.0))
        ->type_name("DB");
    encode
        ->add_option("--size", options.encode.targetBytes,
                     "lossy or auto: the best PSNR within BYTES")
        ->check(CLI::PositiveNumber)
        ->type_name("BYTES");
    encode->add_flag("--force", options.force, "encode at qp 0 all the same");
    static const std::map<std::string, TableChoice> tables = {
        {"auto", TableChoice::kAutomatic}, {"a", TableChoice::kA}, {"b", TableChoice::kB}};
    encode
        ->add_option("--table", options.encode.table,
                     "lossless16 delta table: auto (default; the smaller file), a or b")
        ->transform(CLI::CheckedTransformer(tables, CLI::ignore_case))
        ->type_name("TABLE");
}

// Naming a list is enough here. Whether it holds any paths is known only once it is read, after
// parsing.
bool hasInputs(const InputOptions& inputs) {
    return !inputs.paths.empty() || !inputs.filesFrom.empty();
}

// Prints the problem with a hint and returns the status, so a caller can report and leave in one
// return statement.
int usageError(const std::string& message) {
    std::fprintf(stderr, "vexa: %s\nRun 'vexa --help' for the commands and options.\n",
                 message.c_str());
    return kExitUsage;
}

}  // namespace

ParsedCommand parseCommandLine(int argc, char** argv) {
    CLI::App app("vexa: decode, check and encode Vexa still images", "vexa");
    app.set_version_flag("--version", versionText(), "print the version and exit");
    // Exactly one subcommand must be given, which the choice at the end of this function relies
    // on.
    app.require_subcommand(1);
    // The parser holds references to the fields of all three, so they must stay in place until
    // parse has returned; only the chosen one is copied out.
    DecodeOptions decode;
    InfoOptions info;
    EncodeCommandOptions encode;
    addDecode(app, decode);
    addInfo(app, info);
    addEncode(app, encode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& success) {
        return app.exit(success);  // help and version go to standard output
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }
    if (app.got_subcommand("info")) return info;
    if (app.got_subcommand("encode")) {
        if (!hasInputs(encode.inputs)) return usageError("encode needs at least one input");
        // refusedChoice weighs the encode settings against one another and gives an empty text
        // when they may be used.
        if (const std::string problem = refusedChoice(encode.encode, encode.force);
            !problem.empty()) {
            return usageError(problem);
        }
        return encode;
    }
    // One subcommand is certain and the other two have returned above, so this is decode.
    if (!hasInputs(decode.inputs)) return usageError("decode needs at least one input");
    return decode;
}

}  // namespace vexa::cli
