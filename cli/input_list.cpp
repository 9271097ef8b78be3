// SPDX-License-Identifier: BSD-2-Clause
#include "cli/input_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/input_file.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

// Builds the flat list of inputs for a run. collectInputs passes the command line paths, then
// those from the list file, to addNamed, which either adds a path as it stands or lets walk expand
// it as a folder. They all append to one vector, so the order of discovery is the order of the
// result. A folder that cannot be listed becomes an entry carrying its reason, while an unreadable
// list file fails the whole collection.
std::optional<std::vector<std::string>> readList(const InputOptions& options, std::string* error) {
    ByteBuffer bytes;
    if (!readWholeFile(options.filesFrom, bytes, error)) return std::nullopt;
    const char separator = options.nulSeparated ? '\0' : '\n';
    std::vector<std::string> paths;
    std::string current;
    for (const std::uint8_t byte : bytes.span()) {
        if (static_cast<char>(byte) != separator) {
            current.push_back(static_cast<char>(byte));
            continue;
        }
        // Lists with CRLF line ends would otherwise leave a carriage return on each path.
        // NUL-separated paths are kept byte for byte.
        if (!options.nulSeparated && !current.empty() && current.back() == '\r') current.pop_back();
        if (!current.empty()) paths.push_back(current);
        current.clear();
    }
    // The last path may lack a separator after it.
    if (!current.empty()) paths.push_back(current);
    return paths;
}

// Depth first, names sorted, symbolic links to folders not followed (they could loop).
void walk(const fs::path& root, const fs::path& folder, std::vector<Input>& inputs) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    // An error part way through drops the entries already gathered, so a folder is never half
    // converted without notice.
    if (error) {
        inputs.push_back({folder.string(), {}, true, "cannot list the folder: " + error.message()});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const auto& entry : entries) {
        // is_directory follows links, hence the separate link test. A link to a regular file still
        // passes the test below and is added.
        if (entry.is_symlink(error) == false && entry.is_directory(error)) {
            walk(root, entry.path(), inputs);
        } else if (entry.is_regular_file(error)) {
            // Relative to the root of the walk, not to this folder: for root "in", "in/a/b.png"
            // gives "a/b.png".
            inputs.push_back(
                {entry.path().string(), entry.path().lexically_relative(root).string(), true, {}});
        }
    }
}

// Without recursive a folder is added like a file, and readWholeFile later refuses it with a hint
// about -r.
void addNamed(const std::string& path, bool recursive, std::vector<Input>& inputs) {
    std::error_code error;
    if (recursive && path != kStandardStream && fs::is_directory(path, error)) {
        walk(path, path, inputs);
        return;
    }
    inputs.push_back({path, fs::path(path).filename().string(), false, {}});
}

}  // namespace

std::optional<std::vector<Input>> collectInputs(const InputOptions& options, std::string* error) {
    std::vector<Input> inputs;
    for (const std::string& path : options.paths) addNamed(path, options.recursive, inputs);
    if (!options.filesFrom.empty()) {
        const auto listed = readList(options, error);
        if (!listed) return std::nullopt;
        for (const std::string& path : *listed) addNamed(path, options.recursive, inputs);
    }
    return inputs;
}

}  // namespace vexa::cli
