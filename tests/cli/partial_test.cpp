// SPDX-License-Identifier: BSD-2-Clause
// --allow-partial on every truncation of a sample: the rows before the fault are exact, the rest
// are one grey, the message names the first bad row, and a longer prefix never keeps fewer rows.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/cli_support.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// sizeof counts the terminating NUL, so 1 comes off: the header is 13 bytes and the first pixel
// byte is ppm[13].
constexpr std::size_t kPpmHeader = sizeof("P6\n32 32\n255\n") - 1;
constexpr std::size_t kRow = 32 * 3;

// Takes the first byte of row firstRow as the grey and holds every later byte to it, which also
// makes red, green and blue equal. The caller must have checked the size of ppm first. With
// firstRow 32 no row is bad, and the index 13 + 32 * 96 = 3085 would be one past the end, hence
// the early return.
void expectGreyFrom(const Bytes& ppm, std::uint32_t firstRow, const std::string& name) {
    if (firstRow >= 32) return;
    const std::uint8_t grey = ppm[kPpmHeader + firstRow * kRow];
    EXPECT_GE(grey, 96) << name;
    EXPECT_LE(grey, 160) << name;
    for (std::size_t at = kPpmHeader + firstRow * kRow; at < ppm.size(); ++at) {
        ASSERT_EQ(ppm[at], grey) << name << " byte " << at;
    }
}

TEST(PartialTest, EveryTruncationKeepsTheExactRowsBeforeTheCut) {
    for (const char* name :
         {"coffee-32x32-lossless16.vxi", "coffee-32x32-lossless18.vxi", "coffee-32x32-lossy.vxi"}) {
        const Bytes file = sample(name);
        ScratchDir dir;
        fs::create_directory(dir / "cuts");
        std::vector<std::string> args = {
            "decode", "-q",       "--allow-partial", "--format", "ppm", "--output-dir",
            "out",    "--report", "r.jsonl",         "-j",       "4"};
        // The name of each cut is its length, which is read back from the report below. The empty
        // prefix is left out, so there are file.size() - 1 cuts.
        for (std::size_t length = 1; length < file.size(); ++length) {
            const std::string cut = "cuts/" + std::to_string(length) + ".vxi";
            writeBytes(dir / cut, Bytes(file.begin(), file.begin() + static_cast<long>(length)));
        }
        writeBytes(dir / "cuts/full.vxi", file);
        // One run takes the whole directory, so the tool starts once per sample and not once per
        // cut.
        args.insert(args.end(), {"-r", "cuts"});
        const ToolRun run = runTool(dir.path(), kVexa, args);
        EXPECT_EQ(run.exitStatus, 1) << name;
        const Bytes full = readBytes(dir / "out/full.ppm");
        ASSERT_EQ(full.size(), kPpmHeader + 32 * kRow) << name;

        // Keyed by number, so the loop below goes from short to long whatever the order of the
        // report; as strings, "10" would come before "2".
        std::map<std::size_t, nlohmann::json> byLength;
        for (const auto& line : jsonLines(readText(dir / "r.jsonl"))) {
            const std::string stem = fs::path(line["path"].get<std::string>()).stem();
            // std::stoul throws on "full", which has no digits.
            if (stem != "full") byLength[std::stoul(stem)] = line;
        }
        ASSERT_EQ(byLength.size(), file.size() - 1) << name;
        std::uint32_t previous = 0;
        bool someRowsKept = false;
        for (const auto& [length, line] : byLength) {
            const std::string cut = name + std::string(" cut at ") + std::to_string(length);
            if (line["status"] == "failed") {
                // Fewer bytes than the magic are no Vexa file at all.
                const std::string expected =
                    length < 4 ? "not a Vexa file" : "truncated: the header";
                // rfind with position 0 can match only at the start, so this is a prefix test.
                EXPECT_EQ(line["reason"].get<std::string>().rfind(expected, 0), 0u)
                    << cut << ": " << line;
                continue;
            }
            const Bytes ppm = readBytes(dir / ("out/" + std::to_string(length) + ".ppm"));
            ASSERT_EQ(ppm.size(), full.size()) << cut;
            const std::uint32_t rows =
                line["status"] == "converted" ? 32 : line["rows_decoded"].get<std::uint32_t>();
            if (line["status"] == "partial") {
                const std::string reason = line["reason"];
                // The space after the number keeps row 1 from matching "first bad row 12".
                EXPECT_NE(reason.find("first bad row " + std::to_string(rows) + " "),
                          std::string::npos)
                    << cut << ": " << reason;
                // A cut lossless16 file loses its escape stream, which lies at the end.
                EXPECT_TRUE(reason.rfind("truncated: ", 0) == 0 ||
                            reason.rfind("escape stream outside the file: ", 0) == 0)
                    << cut << ": " << reason;
            }
            // The header is compared too: with 5 rows kept, the first 13 + 5 * 96 = 493 bytes must
            // match.
            EXPECT_TRUE(
                std::equal(full.begin(), full.begin() + kPpmHeader + rows * kRow, ppm.begin()))
                << cut << ": the " << rows << " rows kept differ";
            expectGreyFrom(ppm, rows, cut);
            // Needs the ascending lengths of the map; equal counts are fine, as a few more bytes
            // need not complete a row.
            EXPECT_GE(rows, previous) << cut;
            previous = rows;
            someRowsKept = someRowsKept || (rows > 0 && rows < 32);
        }
        // Without this the test could pass with each cut keeping either no rows or all 32.
        EXPECT_TRUE(someRowsKept) << name;
    }
}

}  // namespace
}  // namespace vexa::test
