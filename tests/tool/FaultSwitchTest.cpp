// SPDX-License-Identifier: Apache-2.0
// The built tool against each fault switch of the simulated card (RMID_SIM_FAULTS): one clear message
// and exit 1 for a card that refuses or is too slow, and every delivered byte in the file otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

using tool_test::CardEndLine;
using tool_test::DataFilesIn;
using tool_test::DefaultDataFile;
using tool_test::FileSize;
using tool_test::FindCardEndLine;
using tool_test::LinesOf;
using tool_test::ReadFile;
using tool_test::RunConditions;
using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolRun;
using tool_test::With;
using tool_test::WriteFile;

RunConditions WithFaults(const std::string& faults, bool realTime = false) {
    RunConditions conditions;
    conditions.realTime = realTime;
    conditions.environment.push_back("RMID_SIM_FAULTS=" + faults);
    return conditions;
}

std::vector<std::string> InMode(std::vector<std::string> args, bool callback) {
    if (!callback) args.push_back("--no-callback");
    return args;
}

const std::vector<std::string> kOneSecond = {"--sample-rate", "1M", "--channels", "1", "--length", "1"};
constexpr std::int64_t kOneSecondBytes = 2000000;

// Every run that does not start, in both modes: one message, and the directory as it was before,
// also when a file of the data file's name was there. "--file keep" is the tool's file "keep" with a
// callback and the driver's "keep.dat" without one (the plug-in strips ".dat", the driver adds it).
TEST(FaultSwitch, ARunThatDoesNotStartSaysWhyAndLeavesTheDirectoryAsItWas) {
    struct Case {
        std::string faults;
        std::string toolSays;  // the tool's one line on standard error
    };
    const std::vector<Case> cases = {
        {"no-device", "the card was not found"},
        {"refuse-params", "SetPara refused the settings"},
        {"fail-start", "Start failed"},
    };
    const std::string precious = "precious data\n";
    for (const Case& c : cases) {
        for (const bool callback : {true, false}) {
            for (const bool earlierFile : {false, true}) {
                const ScratchDirectory directory;
                const std::string dataFile = callback ? "keep" : "keep.dat";
                if (earlierFile) WriteFile(directory.File(dataFile), precious);
                const ToolRun run = RunTool(InMode(With(kOneSecond, {"--file", "keep"}), callback), directory,
                                            WithFaults(c.faults));
                const std::string label = c.faults + (callback ? "" : " --no-callback") +
                                          (earlierFile ? ", an earlier " + dataFile : "");
                EXPECT_EQ(run.exitCode, 1) << label;
                const std::vector<std::string> errors = LinesOf(run.err);
                ASSERT_EQ(errors.size(), 1u) << label << ":\n" << run.err;
                EXPECT_EQ(errors[0].rfind("vorn-acquire: " + c.toolSays, 0), 0u)
                    << label << ": " << errors[0];
                EXPECT_NE(run.out.find("(fault switch " + c.faults + ")"), std::string::npos)
                    << label << ": the card's reason is shown\n"
                    << run.out;
                EXPECT_EQ(DataFilesIn(directory),
                          earlierFile ? std::set<std::string>{dataFile} : std::set<std::string>{})
                    << label;
                if (earlierFile) {
                    EXPECT_EQ(ReadFile(directory.File(dataFile)), precious) << label;
                }
            }
        }
    }
}

// Streamed, the card's rate is the host's to judge; the driver's own recording is judged by what it
// wrote, and complete it is fine however long it took.
TEST(FaultSwitch, ASlowCardIsReportedWithTheDataKept) {
    for (const bool callback : {true, false}) {
        const ScratchDirectory directory;
        const ToolRun run = RunTool(InMode(kOneSecond, callback), directory, WithFaults("slow", true));
        EXPECT_EQ(run.exitCode, callback ? 1 : 0) << run.err;
        EXPECT_EQ(run.err.find("slower than real time") != std::string::npos, callback) << run.err;
        EXPECT_EQ(FileSize(directory.File(DefaultDataFile(callback))), kOneSecondBytes);
        EXPECT_EQ(FindCardEndLine(run.out).lost, 0) << run.out;
    }
}

TEST(FaultSwitch, LateCallbacksAfterStopStillEndUpInTheFile) {
    for (const bool callback : {true, false}) {
        const ScratchDirectory directory;
        const ToolRun run = RunTool(
            InMode({"--sample-rate", "1M", "--channels", "1", "--length", "0", "--duration", "1"}, callback),
            directory, WithFaults("late-callbacks", true));
        EXPECT_TRUE(Succeeded(run)) << run.err << run.out;
        const CardEndLine card = FindCardEndLine(run.out);
        EXPECT_GT(card.bytes, 0) << run.out;
        EXPECT_EQ(card.lost, 0);
        const auto file = static_cast<std::int64_t>(FileSize(directory.File(DefaultDataFile(callback))));
        if (callback) {
            // Every block that reached the tool, blocks 0 to n - 1 with no gap, is in the file. The card
            // counts more by the blocks it handed out while DistoryCarder ended the instance, which never
            // reach the host: as many as come in that moment, more on a loaded machine.
            const std::int64_t blockBytes = card.blocks > 0 ? card.bytes / card.blocks : 1;
            const std::string counted = "blocks:   ";
            const std::size_t at = run.out.find(counted);
            ASSERT_NE(at, std::string::npos) << run.out;
            const std::int64_t toolBlocks = std::atoll(run.out.c_str() + at + counted.size());
            EXPECT_NE(run.out.find(counted + std::to_string(toolBlocks) + ", gaps 0 (0 missing)"),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(file, toolBlocks * blockBytes) << run.out;
            EXPECT_LE(toolBlocks, card.blocks) << run.out;
        } else {
            EXPECT_EQ(file, card.bytes) << run.out;
        }
    }
}

// Four delivery threads of a fast card into a ring of two blocks (blocks of 1 MB), so that it fills all
// the time and the threads wait for room and for each other's numbers: the same file as from one thread,
// every block counted, none dropped or missing.
TEST(FaultSwitch, SeveralDeliveryThreadsGiveTheSameFileAsOne) {
    const std::vector<std::string> args = {"--sample-rate", "25M", "--channels", "2",
                                           "--length",      "1",   "--buffer",   "2M"};
    const ScratchDirectory single;
    ASSERT_TRUE(Succeeded(RunTool(args, single)));
    const ScratchDirectory several;
    const ToolRun run = RunTool(args, several, WithFaults("multi-thread"));
    EXPECT_TRUE(Succeeded(run)) << run.err << run.out;
    const CardEndLine card = FindCardEndLine(run.out);
    EXPECT_EQ(card.lost, 0) << run.out;
    EXPECT_NE(run.out.find("blocks:   " + std::to_string(card.blocks) + ", gaps 0 (0 missing)"),
              std::string::npos)
        << "the tool counts every block the card delivered\n"
        << run.out;
    EXPECT_NE(run.out.find("dropped:  0 blocks"), std::string::npos) << run.out;
    EXPECT_EQ(FileSize(several.File("acquisition.sigmf-data")), card.bytes);
    EXPECT_TRUE(ReadFile(several.File("acquisition.sigmf-data")) ==
                ReadFile(single.File("acquisition.sigmf-data")))
        << "blocks are written in the order of their numbers";
}

}  // namespace
