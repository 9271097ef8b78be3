// SPDX-License-Identifier: BSD-2-Clause
// Shared pieces of the vexa tests: the programs, sample files, images made by the encoder, the
// converter's BMP as the reference, and the report's JSON lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "tests/support/run_tool.h"
#include "vexa/vexa.h"

namespace vexa::test {

inline const std::string kVexa = VEXA_CLI_PATH;
inline const std::string kVexaToBmp = VEXA_TO_BMP_PATH;
inline const std::filesystem::path kSamples = std::filesystem::path(VEXA_SOURCE_DIR) / "samples";

// The Vexa files among the samples, by name; the quick start leaves a BMP beside one of them.
inline std::vector<std::filesystem::path> samplePaths() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(kSamples)) {
        if (entry.path().extension() == ".vxi") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes sample(const std::string& name) {
    return readBytes(kSamples / name);
}

// A picture with smooth runs, steps and jumps, so every code of each coding appears.
inline Bytes encodedImage(int width, int height, EncodeMode mode, std::uint32_t seed = 1) {
    std::mt19937 random(seed);
    RgbImage image{width, height, std::vector<std::uint8_t>(3u * width * height)};
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        image.rgb[i] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : i * 7 / 3);
    }
    EncodeOptions options;
    options.mode = mode;
    return encodeImage(image, options);
}

// What VexaToBmp writes for the file; empty when it fails.
inline Bytes converterBmp(const Bytes& file) {
    ScratchDir dir;
    writeBytes(dir / "in.vxi", file);
    runTool(dir.path(), kVexaToBmp, {"in.vxi"});
    return readBytes(dir / "in.bmp");
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    writeBytes(path, Bytes(text.begin(), text.end()));
}

inline std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

inline std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        names.push_back(entry.path().lexically_relative(dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs as an unprivileged user, for whom permissions are enforced (the tests run as root in CI).
inline const std::string kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";

}  // namespace vexa::test
