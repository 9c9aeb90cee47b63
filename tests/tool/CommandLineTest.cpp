// SPDX-License-Identifier: Apache-2.0
// The built tool's answers to bad command lines, unloadable plug-ins and console choices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

using tool_test::FileSize;
using tool_test::RunConditions;
using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolRun;

TEST(CommandLine, UsageErrorsExitWithTwoAndNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const std::vector<Case> cases = {
        {{"--sample-rate", "fast"}, "--sample-rate"},
        {{"--clock", "sideways"}, "--clock"},
        {{"--length"}, "--length"},
        {{"--frobnicate"}, "--frobnicate"},
    };
    for (const Case& c : cases) {
        const ScratchDirectory directory;
        const ToolRun run = RunTool(c.args, directory);
        EXPECT_EQ(run.exitCode, 2) << c.named << ": " << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(FileSize(directory.File("acquisition.sigmf-data")), -1) << "no acquisition may start";
    }
}

TEST(CommandLine, HelpListsTheOptionsAndSucceeds) {
    const ScratchDirectory directory;
    const ToolRun run = RunTool({"--help"}, directory);
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option :
         {"--clock", "--trigger", "--sample-rate", "--ddc-freq", "--ddc-factor", "--channels", "--length",
          "--file", "--no-callback", "--duration", "--library", "--console"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(CommandLine, UnloadablePluginNamesThePathAndTheLoadersReason) {
    const ScratchDirectory directory;
    const std::string notALibrary = directory.File("text.so");
    std::ofstream(notALibrary) << "not a shared object\n";
    struct Case {
        std::string path;
        std::string reason;  // part of the loader's or the tool's message
    };
    const std::vector<Case> cases = {
        {directory.File("missing.so"), "No such file"},
        {notALibrary, "text.so"},
        {RMID_DRIVER_PATH, "CreateCarder"},  // loads, but is not the plug-in
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool({"--library", c.path}, directory);
        EXPECT_EQ(run.exitCode, 1) << c.path;
        EXPECT_NE(run.err.find("'" + c.path + "'"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
}

// A copy of the tool with no plug-in anywhere near it: the message names the places it looked and
// the option that names the plug-in.
TEST(CommandLine, AMissingPluginNamesWhereItWasLookedForAndTheLibraryOption) {
    const ScratchDirectory directory;
    std::filesystem::create_directory(directory.File("bin"));
    const std::string program = directory.File("bin/vorn-acquire");
    std::filesystem::copy_file(VORN_ACQUIRE_PATH, program);
    RunConditions conditions;
    conditions.program = program;
    const ToolRun run = RunTool({}, directory, conditions);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(directory.File("bin/libVornCarder.so.1")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(directory.File("lib/libVornCarder.so.1")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--library"), std::string::npos) << run.err;
    EXPECT_EQ(FileSize(directory.File("acquisition.sigmf-data")), -1);
}

// The first summary line as the plug-in prints it: "触发模式:\t" in GBK, and the same in UTF-8.
const std::string kGbkLabel = "\xB4\xA5\xB7\xA2\xC4\xA3\xCA\xBD:\t";
const std::string kUtf8Label = "触发模式:\t";

TEST(CommandLine, ConsoleOutputIsUtf8UnlessTheLocaleReadsGbkOrGbkIsAsked) {
    struct Case {
        std::vector<std::string> consoleArgs;
        const char* locale;  // LC_ALL
        const std::string& expected;
        const std::string& absent;
    };
    // Standard output is a file here, as when piped into tee or less: auto converts all the same.
    const std::vector<Case> cases = {
        {{}, "C.UTF-8", kUtf8Label, kGbkLabel},
        {{}, "C", kUtf8Label, kGbkLabel},
        {{"--console", "gbk"}, "C.UTF-8", kGbkLabel, kUtf8Label},
        {{"--console", "utf8"}, "C", kUtf8Label, kGbkLabel},
    };
    for (const Case& c : cases) {
        const ScratchDirectory directory;
        std::vector<std::string> args = {"--sample-rate", "1M", "--channels", "1", "--duration", "0.5"};
        args.insert(args.end(), c.consoleArgs.begin(), c.consoleArgs.end());
        RunConditions conditions;
        conditions.environment = {std::string("LC_ALL=") + c.locale};
        const ToolRun run = RunTool(args, directory, conditions);
        const std::string label = ::testing::PrintToString(c.consoleArgs) + " LC_ALL=" + c.locale;
        EXPECT_TRUE(Succeeded(run)) << label << run.err;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << label << run.out;
        EXPECT_EQ(run.out.find(c.absent), std::string::npos) << label << run.out;
        EXPECT_NE(run.out.find("Run summary"), std::string::npos) << run.out;
    }
}

}  // namespace
