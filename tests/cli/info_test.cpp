// SPDX-License-Identifier: BSD-2-Clause
// vexa info: what each file holds, OK or its first fault, as text and as JSON; writes nothing.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"

namespace vexa::test {
namespace {

// Runs vexa info on good, damaged and absent files in a scratch folder and checks how the answer
// is split: verdicts on the content go to standard output, a file that cannot be read goes to
// standard error, and either kind of failure makes the exit status 1. The text form is checked by
// the start of its lines, leaving stream sizes open, while the JSON form is parsed and its numbers
// are checked against the file's real length.
TEST(InfoTest, TextLinesAndExitStatus) {
    ScratchDir dir;
    writeBytes(dir / "g.vxi", sample("gradient.vxi"));
    writeBytes(dir / "lossy.vxi", sample("coffee-32x32-lossy.vxi"));
    writeBytes(dir / "wide.vxi", sample("chelsea-29x21-lossless18.vxi"));
    writeBytes(dir / "text.vxi", Bytes{'n', 'o'});
    Bytes cut = sample("gradient.vxi");
    // Ten bytes end inside the 16-byte header of this coding, so the fault expected below is in
    // the header, at byte 10.
    cut.resize(10);
    writeBytes(dir / "cut.vxi", cut);

    ToolRun run = runTool(dir.path(), kVexa, {"info", "g.vxi", "lossy.vxi", "wide.vxi"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const auto lines = [&] {
        std::vector<std::string> split;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) split.push_back(line);
        return split;
    }();
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0].rfind("g.vxi: OK lossless16 48 x 32, table A, bitstream ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(" bytes, escape stream "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("lossy.vxi: OK lossy16 32 x 32, qp 30, bitstream ", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[2].rfind("wide.vxi: OK lossless18 29 x 21, bitstream ", 0), 0u) << lines[2];

    run = runTool(dir.path(), kVexa, {"info", "g.vxi", "text.vxi", "cut.vxi", "missing.vxi"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("text.vxi: INVALID not a Vexa file"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cut.vxi: INVALID truncated: the header ends at byte 10"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "vexa: missing.vxi: cannot read: No such file or directory\n");

    // With -q the line for the good file is dropped and the faulty one's stays, so it now opens
    // the output although it was named second.
    run = runTool(dir.path(), kVexa, {"info", "-q", "g.vxi", "cut.vxi"});
    EXPECT_EQ(run.out.rfind("cut.vxi: INVALID", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("g.vxi"), std::string::npos);
    // The five files written above are still the only ones; missing.vxi was not created.
    EXPECT_EQ(filesIn(dir.path()).size(), 5u);
}

// The streams' bytes, the header and the trailing bytes add up to the file, for each coding.
TEST(InfoTest, JsonAccountsForEveryByte) {
    struct Case {
        const char* name;
        // Size of the file header in bytes, which the report does not give as a field: 16 for the
        // two 16-bit codings, 12 for lossless18.
        std::size_t header;
    };
    for (const Case c :
         {Case{"coffee-32x32-lossless16.vxi", 16}, Case{"coffee-32x32-lossy.vxi", 16},
          Case{"coffee-32x32-lossless18.vxi", 12}}) {
        ScratchDir dir;
        Bytes file = sample(c.name);
        // Taken before the padding is added, since the header and both streams must add up to the
        // original length, with the 5 extra bytes counted apart. Those bytes leave the file valid.
        const std::size_t used = file.size();
        file.insert(file.end(), 5, 0xEE);
        writeBytes(dir / "f.vxi", file);
        const ToolRun run = runTool(dir.path(), kVexa, {"info", "--json", "f.vxi"});
        EXPECT_EQ(run.exitStatus, 0) << c.name;
        const auto line = jsonLines(run.out).at(0);
        EXPECT_EQ(line["valid"], true);
        EXPECT_EQ(line["trailing_bytes"], 5) << c.name;
        EXPECT_EQ(c.header + line["bitstream_bytes"].get<std::size_t>() +
                      line["escape_bytes"].get<std::size_t>(),
                  used)
            << c.name << ": " << run.out;
    }
}

TEST(InfoTest, JsonNamesTheFaultAndWhere) {
    ScratchDir dir;
    Bytes file = sample("coffee-32x32-lossless18.vxi");
    // Half the file still holds the whole 12-byte header, so the coding can be named although the
    // file is invalid.
    file.resize(file.size() / 2);
    writeBytes(dir / "f.vxi", file);
    const ToolRun run = runTool(dir.path(), kVexa, {"info", "--json", "f.vxi"});
    EXPECT_EQ(run.exitStatus, 1);
    const auto line = jsonLines(run.out).at(0);
    EXPECT_EQ(line["valid"], false);
    EXPECT_EQ(line["status"], "truncated");
    EXPECT_EQ(line["coding"], "lossless18");
    EXPECT_EQ(line["reason"].get<std::string>().rfind("truncated: ", 0), 0u) << run.out;
    // The fault must lie past the header, in the streams, and no further than the end of the
    // shortened file; an offset equal to its size is allowed, as that is where the data runs out.
    EXPECT_GT(line["fault_offset"].get<std::size_t>(), 12u);
    EXPECT_LE(line["fault_offset"].get<std::size_t>(), file.size());
    EXPECT_LT(line["rows_decoded"].get<int>(), 32);
}

}  // namespace
}  // namespace vexa::test
