// SPDX-License-Identifier: Apache-2.0
// Settings the card refuses and data files that cannot be written, through the built tool, the plug-in
// and the simulated card: one clear message and exit 1 each, and never a file that looks complete when
// it is not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

using tool_test::FileSize;
using tool_test::LinesOf;
using tool_test::RunConditions;
using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolRun;

// A path one byte longer than the card takes, once the plug-in has removed its ".dat".
const std::string kTooLongForTheCard = std::string(1827, 'p') + ".dat";

const std::string kDescriptionTooLong = std::string(250, 'n') + ".d";

TEST(BadInput, RefusedSettingsEndTheRunWithTheCardsReasonAndNoFile) {
    struct Case {
        std::vector<std::string> args;
        std::string cardNames;  // in the card's refusal line
        std::string toolSays;
        std::string file;  // must not exist afterwards
    };
    const std::vector<Case> cases = {
        {{"--channels", "5"}, "\"chEnable\"", "SetPara refused", "acquisition.sigmf-data"},
        {{"--sample-rate", "600M"}, "\"sampleRate\"", "SetPara refused", "acquisition.sigmf-data"},
        {{"--ddc-factor", "5000"}, "\"ddcFactor\"", "SetPara refused", "acquisition.sigmf-data"},
        {{"--ddc-factor", "8", "--ddc-freq", "9M"},
         "ddcFreq from 0 to half the sample rate",
         "SetPara refused",
         "acquisition.sigmf-data"},
        {{"--length", "2000000"}, "\"capSize\"", "SetPara refused", "acquisition.sigmf-data"},
        {{"--no-callback", "--file", ".dat"}, "\"path\"", "SetPara refused", ".dat"},
        // A missing directory: MessagesTest.cpp.
        // The data file's name fits the file system, its description's does not.
        {{"--file", kDescriptionTooLong},
         "",
         "the metadata cannot be written: cannot create " + std::string(250, 'n') +
             ".sigmf-meta: File name too long",
         kDescriptionTooLong},
        {{"--no-metadata", "--file", kTooLongForTheCard},
         "does not fit",
         "--file: a name of 1831 bytes is too long for the card, which takes 1826 bytes at most",
         kTooLongForTheCard},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--sample-rate", "1M", "--channels", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ScratchDirectory directory;
        const ToolRun run = RunTool(args, directory);
        const std::string label = c.args[0] + " " + c.args.back().substr(0, 40);
        EXPECT_EQ(run.exitCode, 1) << label << "\n" << run.err;
        EXPECT_EQ(LinesOf(run.err).size(), 1u) << label << "\n" << run.err;
        EXPECT_NE(run.err.find(c.toolSays), std::string::npos) << label << "\n" << run.err;
        if (!c.cardNames.empty()) {
            EXPECT_NE(run.out.find("refused, "), std::string::npos) << label;
            EXPECT_NE(run.out.find(c.cardNames), std::string::npos) << label << "\n" << run.out;
        }
        EXPECT_EQ(FileSize(directory.File(c.file)), -1) << label;
        EXPECT_EQ(run.out.find("Run summary"), std::string::npos) << label;
    }
}

// A full disk, as a file size limit on the tool's process (writes past it fail) or as /dev/full.
TEST(BadInput, AFullDiskIsReportedAndTheFileHoldsWhatWasReported) {
    constexpr std::int64_t kLimit = 1000000;  // half of the two seconds' data
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::int64_t limit;
        std::string toolSays;
    };
    const std::vector<Case> cases = {
        {{},
         "acquisition.sigmf-data",
         kLimit,
         "writing acquisition.sigmf-data failed: the file is cut short after 1000000 bytes"},
        {{"--no-callback"},
         "acquisition.dat",
         kLimit,
         "the driver's file stopped growing at 1000000 of 2000000 bytes; the driver's end line above says "
         "why"},
        {{"--file", "/dev/full"},
         "/dev/full",
         -1,
         "writing /dev/full failed: the file is cut short after 0 bytes"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--sample-rate", "500k", "--channels", "1", "--length", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ScratchDirectory directory;
        RunConditions conditions;
        conditions.fileSizeLimit = c.limit;
        const ToolRun run = RunTool(args, directory, conditions);
        const std::string label = c.args.empty() ? "callback" : c.args.back();
        EXPECT_EQ(run.exitCode, 1) << label << "\n" << run.err;
        EXPECT_EQ(LinesOf(run.err).size(), 1u) << label << "\n" << run.err;
        EXPECT_NE(run.err.find(c.toolSays), std::string::npos) << label << "\n" << run.err;
        const std::string file = c.file[0] == '/' ? c.file : directory.File(c.file);
        const std::int64_t bytes = c.file[0] == '/' ? 0 : FileSize(file);
        if (c.limit >= 0) {
            EXPECT_EQ(bytes, c.limit) << label;
        }
        // The summary's size is the file's, and short of the expected one.
        EXPECT_NE(run.out.find(c.file + ", " + std::to_string(bytes) + " bytes of 2000000 expected"),
                  std::string::npos)
            << label << "\n"
            << run.out;
        if (c.args == std::vector<std::string>{"--no-callback"}) {
            EXPECT_NE(run.out.find("file \"acquisition.dat\" cut short"), std::string::npos) << run.out;
            // The end comes once the length has passed and the driver's file stands still, not after
            // a timeout of the length x 1.25 + 5 s.
            const std::size_t time = run.out.find("  time:     ");
            ASSERT_NE(time, std::string::npos) << run.out;
            EXPECT_LT(std::stod(run.out.substr(time + 12)), 2 * 1.25 + 5) << run.out;
        }
    }
}

}  // namespace
