// SPDX-License-Identifier: Apache-2.0
// What the built tool tells its user, against the plug-in and the simulated card: the option at fault
// and the card's limit, notices before the run, checks made before the run, and its own text on a
// transcoded console.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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
using tool_test::With;
using tool_test::WithoutRateVerdict;

TEST(Messages, EachSaysWhatToDoAndTheRunGoesAsItMust) {
    struct Case {
        std::vector<std::string> args;
        std::string faults;  // RMID_SIM_FAULTS
        int exitCode;
        std::string err;  // one line of standard error, whole
        bool dataFile;    // whether acquisition.sigmf-data is there afterwards
    };
    const std::vector<Case> cases = {
        {{"--channels", "5"},
         "",
         1,
         "vorn-acquire: SetPara refused the settings (result 1); --channels 5: the card has 4 channels",
         false},
        {{"--sample-rate", "1.5G"},
         "",
         1,
         "vorn-acquire: SetPara refused the settings (result 1); --sample-rate 1.5G: the card samples at "
         "500 MHz at most",
         false},
        // The card refuses for a reason the tool does not know of: the driver's line says it.
        {{},
         "refuse-params",
         1,
         "vorn-acquire: SetPara refused the settings (result 1); the driver's reason is in the output above",
         false},
        {{},
         "no-device",
         1,
         "vorn-acquire: the card was not found (OpenCard answered 1): check that it is installed and "
         "powered, that its driver RMidDriver is installed and its service running, and that no other "
         "program uses the card; the driver's message is above",
         false},
        {{"--channels", "99999999999"},
         "",
         2,
         "vorn-acquire: --channels '99999999999': is out of range (at most 2147483647)",
         false},
        {{"--ddc-freq", "3M"},
         "",
         0,
         "vorn-acquire: warning: --ddc-freq 3M has no effect without --ddc-factor: raw samples are not "
         "down-converted",
         true},
        {{"--plot", "p.png"},
         "",
         2,
         "vorn-acquire: --plot 'p.png': writes an SVG document: give a file name ending in .svg",
         false},
        {{"--file", "-", "--sha512"},
         "",
         1,
         "vorn-acquire: --sha512: the digest goes into the SigMF description, and --file - is standard "
         "output, "
         "which has none beside it",
         false},
        // Found out before the run: no data are recorded for a plot that cannot be written.
        {{"--plot", "missing/p.svg"},
         "",
         1,
         "vorn-acquire: --plot: cannot write missing/p.svg: No such file or directory",
         false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--sample-rate", "1M", "--channels", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunConditions conditions;
        if (!c.faults.empty()) conditions.environment.push_back("RMID_SIM_FAULTS=" + c.faults);
        const ScratchDirectory directory;
        const ToolRun run = RunTool(args, directory, conditions);
        const std::string label = c.args.empty() ? c.faults : c.args[0] + " " + c.args[1];
        if (c.exitCode == 0) {
            EXPECT_TRUE(Succeeded(run)) << label << "\n" << run.err;
        } else {
            EXPECT_EQ(run.exitCode, c.exitCode) << label << "\n" << run.err;
        }
        const std::vector<std::string> errors = LinesOf(run.err);
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.err), errors.end()) << label << "\n" << run.err;
        EXPECT_EQ(FileSize(directory.File("acquisition.sigmf-data")) >= 0, c.dataFile) << label;
        // Only the card's own refusal is shown, no refused call of the tool's making after it.
        EXPECT_EQ(run.out.find("null device handle"), std::string::npos) << label << "\n" << run.out;
    }
}

// A data file in a directory that is not there is said as such, before the card is opened: the plug-in
// prints nothing, and the description's temporary file nor the driver is blamed.
TEST(Messages, AMissingDirectoryIsNamedBeforeTheCardIsTouched) {
    const ScratchDirectory directory;
    ASSERT_TRUE(std::ofstream(directory.File("plain")).good());
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--file", "missing/x.dat"},
         "vorn-acquire: cannot record to missing/x.dat: the directory missing does not exist"},
        {{"--no-metadata", "missing/x.dat"},
         "vorn-acquire: cannot record to missing/x.dat: the directory missing does not exist"},
        {{"--no-callback", "--file", "missing/x.dat"},
         "vorn-acquire: cannot record to missing/x.dat: the directory missing does not exist"},
        {{"--file", "plain/x.dat"},
         "vorn-acquire: cannot record to plain/x.dat: the directory plain is a regular file, not a "
         "directory"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(With({"--sample-rate", "1M", "--channels", "1"}, c.args), directory);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::vector<std::string> errors = LinesOf(run.err);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front(), c.err) << run.err;
        EXPECT_EQ(run.out, "") << "the plug-in was loaded: " << run.out;
    }
}

TEST(Messages, ThreeChannelsWidenedToFourAreSaidBeforeTheRunAndInTheSummary) {
    const ScratchDirectory directory;
    const ToolRun run = RunTool({"--sample-rate", "1M", "--channels", "3"}, directory);
    ASSERT_TRUE(Succeeded(run)) << run.err;
    EXPECT_EQ(WithoutRateVerdict(run.err),
              "vorn-acquire: note: 3 channels asked, the plug-in streams 4 (channels 0 to 3): the data file "
              "holds 4 channels (--no-callback records 3)\n");
    EXPECT_NE(run.out.find("  channels: 4 (3 asked; the plug-in streams 4)\n"), std::string::npos) << run.out;
    EXPECT_EQ(FileSize(directory.File("acquisition.sigmf-data")), 1000000 * 4 * 2);

    // A directory of its own: the description beside the first run's recording is not this one's.
    const ScratchDirectory driverDirectory;
    const ToolRun recorded =
        RunTool({"--sample-rate", "1M", "--channels", "3", "--no-callback"}, driverDirectory);
    ASSERT_TRUE(Succeeded(recorded)) << recorded.err;
    EXPECT_EQ(WithoutRateVerdict(recorded.err), "");
    EXPECT_NE(recorded.out.find("  channels: 3\n"), std::string::npos) << recorded.out;
    EXPECT_EQ(FileSize(driverDirectory.File("acquisition.dat")), 1000000 * 3 * 2);
}

// On a transcoded console the plug-in's GBK lines arrive as UTF-8, and the tool's own lines, UTF-8
// already, arrive unchanged: here a file name in Chinese with a German letter, which the plug-in's
// summary shows as typed too.
TEST(Messages, TheToolsOwnLinesStayUtf8OnATranscodedConsole) {
    const ScratchDirectory directory;
    const std::string name = "测量-ü.dat";
    const ToolRun run = RunTool(
        {"--console", "utf8", "--sample-rate", "1M", "--file", name, "--plot", "图-ü.svg"}, directory);
    ASSERT_TRUE(Succeeded(run)) << run.err;
    EXPECT_NE(run.out.find("触发模式:\t内触发\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("文件名称:\t" + name + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  file:     " + name + ", 4000000 bytes of 4000000 expected\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("plot: 图-ü.svg\n"), std::string::npos) << run.out;
    EXPECT_EQ(FileSize(directory.File(name)), 4000000);
    EXPECT_GT(FileSize(directory.File("图-ü.svg")), 0);
}

}  // namespace
