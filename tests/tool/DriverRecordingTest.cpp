// SPDX-License-Identifier: Apache-2.0
// --no-callback: the simulated card records the file itself. Its file holds the same bytes as a
// streamed run, and a run that records replaces an existing file of the driver's name (one that does
// not start leaves it alone: FaultSwitchTest).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

using tool_test::DataFilesIn;
using tool_test::FindCardEndLine;
using tool_test::ReadFile;
using tool_test::RunConditions;
using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolRun;
using tool_test::WriteFile;

TEST(DriverRecording, TheDriversFileHoldsTheStreamedBytesWithNothingLost) {
    struct Case {
        std::string label;
        std::vector<std::string> args;
        bool realTime;
    };
    // Fast: the card runs ahead of its writer thread and fills its two seconds of file buffer four
    // times over. Real time: paced, with the writer keeping up. The streamed reference runs fast, each
    // capture small enough for the tool's ring.
    const std::vector<Case> cases = {
        {"fast", {"--sample-rate", "500k", "--channels", "1", "--length", "8"}, false},
        {"real time", {"--sample-rate", "4M", "--channels", "2", "--ddc-factor", "4", "--length", "2"}, true},
    };
    for (const Case& c : cases) {
        const ScratchDirectory streamed;
        const ToolRun reference = RunTool(c.args, streamed);
        ASSERT_TRUE(Succeeded(reference)) << c.label << "\n" << reference.err << reference.out;
        const std::string expected = ReadFile(streamed.File("acquisition.sigmf-data"));

        std::vector<std::string> args = c.args;
        args.push_back("--no-callback");
        const ScratchDirectory recorded;
        RunConditions conditions;
        conditions.realTime = c.realTime;
        const ToolRun run = RunTool(args, recorded, conditions);
        EXPECT_TRUE(Succeeded(run)) << c.label << "\n" << run.err << run.out;
        EXPECT_NE(run.out.find("Run summary (capture size reached)"), std::string::npos) << c.label;
        const tool_test::CardEndLine card = FindCardEndLine(run.out);
        EXPECT_EQ(card.count, 1) << c.label;
        EXPECT_EQ(card.lost, 0) << c.label << "\n" << run.out;
        EXPECT_EQ(card.bytes, static_cast<std::int64_t>(expected.size())) << c.label;
        EXPECT_TRUE(ReadFile(recorded.File("acquisition.dat")) == expected)
            << c.label << ": the driver's file differs from the streamed data";
    }
}

TEST(DriverRecording, ARunThatRecordsReplacesTheExistingFileAndSaysSo) {
    const ScratchDirectory directory;
    WriteFile(directory.File("keep.dat"), "old\n");
    const ToolRun run =
        RunTool({"--no-callback", "--file", "keep.dat", "--sample-rate", "1M", "--channels", "1"}, directory);
    EXPECT_TRUE(Succeeded(run)) << run.err << run.out;
    EXPECT_NE(run.out.find("earlier:  replaced an earlier file of 4 bytes"), std::string::npos) << run.out;
    EXPECT_EQ(tool_test::FileSize(directory.File("keep.dat")), 2000000);
    EXPECT_EQ(DataFilesIn(directory), (std::set<std::string>{"keep.dat", "keep.sigmf-meta"}))
        << "the earlier copy is gone";
}

}  // namespace
