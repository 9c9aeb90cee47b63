// SPDX-License-Identifier: Apache-2.0
// A few seconds in real time at a high rate: every byte the simulated card reports having delivered is
// in the tool's data file, in both capture modes. Real time because that is how the card hands out
// blocks to a host that must keep up; whether this machine keeps up is the benchmarks' question, so a
// card that lost blocks here must only be reported, never hidden.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

using tool_test::CardEndLine;
using tool_test::DefaultDataFile;
using tool_test::FileSize;
using tool_test::FindCardEndLine;
using tool_test::RunConditions;
using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolRun;

TEST(NothingLost, TheFileHoldsEveryByteTheCardDelivered) {
    // 12.5e6 samples/s of two channels: 50,000,000 bytes a second, for three seconds.
    const std::vector<std::string> args = {"--sample-rate", "12.5M", "--channels", "2", "--length", "3"};
    constexpr std::int64_t kBytes = 150000000;
    RunConditions realTime;
    realTime.realTime = true;
    for (const bool callback : {true, false}) {
        std::vector<std::string> modeArgs = args;
        if (!callback) modeArgs.push_back("--no-callback");
        const ScratchDirectory directory;
        const ToolRun run = RunTool(modeArgs, directory, realTime);
        const std::string mode = callback ? "callback" : "--no-callback";
        const CardEndLine card = FindCardEndLine(run.out);
        ASSERT_EQ(card.count, 1) << mode << "\n" << run.out;
        EXPECT_EQ(FileSize(directory.File(DefaultDataFile(callback))), card.bytes) << mode;
        if (card.lost == 0) {
            EXPECT_TRUE(Succeeded(run)) << mode << "\n" << run.err << run.out;
            EXPECT_EQ(card.bytes, kBytes) << mode;
        } else {
            EXPECT_EQ(run.exitCode, 1) << mode << ": " << card.lost << " blocks lost, not reported\n"
                                       << run.err;
        }
    }
}

}  // namespace
