// SPDX-License-Identifier: Apache-2.0
// Recordings of the built tool against the simulated card, checked against their SigMF description:
// the digest by sha512sum, the places where the card lost blocks byte by byte, and the description a
// killed run leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommandRunner.h"
#include "ToolRunner.h"

namespace {

using nlohmann::json;
using tool_test::DataFilesIn;
using tool_test::DefaultDataFile;
using tool_test::FileSize;
using tool_test::FindCardEndLine;
using tool_test::ReadFile;
using tool_test::RunConditions;
using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolProcess;
using tool_test::ToolRun;
using tool_test::WriteFile;

json ReadMeta(const std::string& path) {
    const std::string text = ReadFile(path);
    EXPECT_FALSE(text.empty()) << path << " is missing or empty";
    return json::parse(text, nullptr, false);
}

TEST(SigmfRecording, TheDigestIsTheOneSha512sumFinds) {
    for (const bool callback : {true, false}) {
        SCOPED_TRACE(callback ? "callback" : "--no-callback");
        const ScratchDirectory directory;
        std::vector<std::string> args = {"--sha512", "--channels", "3", "--sample-rate", "4M"};
        if (!callback) args.push_back("--no-callback");
        const ToolRun run = RunTool(args, directory);
        ASSERT_TRUE(Succeeded(run)) << run.err << run.out;
        const json meta = ReadMeta(directory.File("acquisition.sigmf-meta"));
        const CommandResult sum =
            RunCommand("sha512sum " + ShellQuote(directory.File(DefaultDataFile(callback))));
        ASSERT_EQ(sum.exitCode, 0) << sum.output;
        ASSERT_TRUE(meta["global"].contains("core:sha512")) << meta.dump(2);
        EXPECT_EQ(meta["global"]["core:sha512"], sum.output.substr(0, 128));
    }
}

// Frame i of the data file, two channels of 16 bits.
std::uint32_t FrameAt(const std::string& data, std::uint64_t i) {
    std::uint32_t frame = 0;
    std::memcpy(&frame, data.data() + i * 4, 4);
    return frame;
}

TEST(SigmfRecording, BlocksTheCardLostAreAnnotatedAndPlacedWhereTheirSamplesAreMissing) {
    // The whole process, the card's delivery thread with it, is held twice for a second while the card's
    // clock runs on: each time it goes on, the card skips the blocks beyond its buffers.
    RunConditions realTime;
    realTime.realTime = true;
    const ScratchDirectory directory;
    ToolProcess tool({"--length", "0", "--duration", "4"}, directory, realTime);
    const std::string dataFile = directory.File("acquisition.sigmf-data");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Held once more than a period of the card's signal (65536 frames) is in the file, and again once as
    // much more has come.
    for (const std::int64_t held : {std::int64_t{4} << 20, std::int64_t{8} << 20}) {
        while (FileSize(dataFile) < held && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tool.Signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        tool.Signal(SIGCONT);
    }
    const ToolRun run = tool.Wait();
    EXPECT_EQ(run.exitCode, 1) << "blocks were lost\n" << run.err;
    const std::int64_t lost = FindCardEndLine(run.out).lost;
    ASSERT_GT(lost, 0) << run.out;

    const json meta = ReadMeta(directory.File("acquisition.sigmf-meta"));
    const json& annotations = meta["annotations"];
    // A gap at each hold at least: a slow machine (a sanitizer on two busy cores) may lose more.
    ASSERT_GE(annotations.size(), 2u) << "a gap for each hold";
    const std::string data = ReadFile(dataFile);
    const std::uint64_t frames = data.size() / 4;
    // The card's stream repeats every 65536 frames; the file's first period is the whole of it.
    constexpr std::uint64_t kPeriod = 65536;
    std::uint64_t missingBefore = 0;
    for (const json& annotation : annotations) {
        SCOPED_TRACE(annotation.dump());
        EXPECT_NE(annotation["core:label"].get<std::string>().find("not delivered"), std::string::npos);
        const auto at = annotation["core:sample_start"].get<std::uint64_t>();
        const auto missing = annotation["vorn:missing_samples"].get<std::uint64_t>();
        ASSERT_GT(at, kPeriod);
        ASSERT_LT(at + 4, frames);
        // Before the gap the stream runs on; from it on, it goes on `missing` frames later.
        EXPECT_EQ(FrameAt(data, at - 1), FrameAt(data, (at - 1 + missingBefore) % kPeriod));
        for (std::uint64_t j = 0; j < 4; ++j) {
            EXPECT_EQ(FrameAt(data, at + j), FrameAt(data, (at + j + missingBefore + missing) % kPeriod))
                << j;
        }
        EXPECT_NE(FrameAt(data, at), FrameAt(data, (at + missingBefore) % kPeriod)) << "no jump here";
        missingBefore += missing;
    }
    // Blocks of 10 ms: 100000 frames at 10e6 frames/s.
    EXPECT_EQ(missingBefore, static_cast<std::uint64_t>(lost) * 100000);

    // One capture segment at the start and one at each gap, whose core:global_index places the file's
    // samples from there on: each segment's frames, at the start and at the end, are the stream's frames
    // at their index in the acquisition.
    const json& captures = meta["captures"];
    ASSERT_EQ(captures.size(), annotations.size() + 1) << captures.dump(2);
    EXPECT_EQ(captures[0]["core:sample_start"], 0);
    EXPECT_EQ(captures[0]["core:global_index"], 0);
    EXPECT_TRUE(captures[0].contains("core:datetime"));
    for (std::size_t i = 0; i < captures.size(); ++i) {
        SCOPED_TRACE(captures[i].dump());
        const auto start = captures[i]["core:sample_start"].get<std::uint64_t>();
        const auto index = captures[i]["core:global_index"].get<std::uint64_t>();
        const std::uint64_t end =
            i + 1 < captures.size() ? captures[i + 1]["core:sample_start"].get<std::uint64_t>() : frames;
        if (i > 0) {
            EXPECT_EQ(start, annotations[i - 1]["core:sample_start"]);
        }
        ASSERT_LT(start + 4, end);
        for (const std::uint64_t at : {start, start + 1, start + 2, end - 2, end - 1})
            EXPECT_EQ(FrameAt(data, at), FrameAt(data, (index + at - start) % kPeriod)) << at;
    }
}

TEST(SigmfRecording, ARunKilledHalfWayLeavesItsDescription) {
    RunConditions realTime;
    realTime.realTime = true;
    const ScratchDirectory directory;
    ToolProcess tool({"--length", "0", "--ddc-factor", "4", "--ddc-freq", "1M"}, directory, realTime);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileSize(directory.File("acquisition.sigmf-data")) <= 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tool.Signal(SIGKILL);
    tool.Wait();
    const json meta = ReadMeta(directory.File("acquisition.sigmf-meta"));
    EXPECT_EQ(meta["global"]["core:datatype"], "ci16_le");
    EXPECT_EQ(meta["global"]["core:num_channels"], 2);
    EXPECT_DOUBLE_EQ(meta["global"]["core:sample_rate"].get<double>(), 2.5e6);
    EXPECT_DOUBLE_EQ(meta["captures"][0]["core:frequency"].get<double>(), 1e6);
}

// Waits until the file at path exists, holds more than `bytes` bytes, or a deadline passes.
void WaitForFile(const std::string& path, std::int64_t bytes = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileSize(path) <= bytes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Ctrl-C ends the run early: the description is completed for the data the file holds.
TEST(SigmfRecording, AnInterruptedRunCompletesItsDescription) {
    for (const bool callback : {true, false}) {
        SCOPED_TRACE(callback ? "callback" : "--no-callback");
        RunConditions realTime;
        realTime.realTime = true;
        const ScratchDirectory directory;
        std::vector<std::string> args = {"--length", "0", "--sha512", "--sample-rate", "1M"};
        if (!callback) args.push_back("--no-callback");
        ToolProcess tool(args, directory, realTime);
        WaitForFile(directory.File(DefaultDataFile(callback)), 100000);
        tool.Signal(SIGINT);
        const ToolRun run = tool.Wait();
        EXPECT_TRUE(Succeeded(run)) << run.err << run.out;
        const json meta = ReadMeta(directory.File("acquisition.sigmf-meta"));
        const CommandResult sum =
            RunCommand("sha512sum " + ShellQuote(directory.File(DefaultDataFile(callback))));
        ASSERT_EQ(sum.exitCode, 0) << sum.output;
        EXPECT_EQ(meta["global"].value("core:sha512", ""), sum.output.substr(0, 128)) << meta.dump(2);
        // No temporary file left, nor the lock.
        EXPECT_EQ(DataFilesIn(directory),
                  (std::set<std::string>{DefaultDataFile(callback), "acquisition.sigmf-meta"}));
    }
}

// The description cannot be written (a directory stands in its place): the run is refused before the
// card starts, and nothing is recorded.
TEST(SigmfRecording, ADescriptionThatCannotBeWrittenIsRefusedBeforeTheRun) {
    for (const bool callback : {true, false}) {
        SCOPED_TRACE(callback ? "callback" : "--no-callback");
        const ScratchDirectory directory;
        ASSERT_TRUE(std::filesystem::create_directory(directory.File("acquisition.sigmf-meta")));
        std::vector<std::string> args = {"--sample-rate", "1M", "--channels", "1"};
        if (!callback) args.push_back("--no-callback");
        const ToolRun run = RunTool(args, directory);
        EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
        EXPECT_NE(run.err.find("the metadata cannot be written: cannot replace"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("acquisition.sigmf-meta: it is not a file"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("acquisition started"), std::string::npos) << run.out;
        EXPECT_EQ(DataFilesIn(directory), (std::set<std::string>{"acquisition.sigmf-meta"}));
    }
}

// The driver's run is stopped before its first block (one frame a second): the earlier recording it
// would have replaced is back in place, its description with it, or no description is left.
TEST(SigmfRecording, ARunThatRecordsNothingLeavesTheDescriptionAsItWas) {
    for (const bool earlierDescription : {true, false}) {
        SCOPED_TRACE(earlierDescription ? "an earlier description" : "none");
        RunConditions realTime;
        realTime.realTime = true;
        const ScratchDirectory directory;
        const std::string earlier = R"({"global": {}, "captures": [], "annotations": []})";
        WriteFile(directory.File("keep.dat"), "precious\n");
        if (earlierDescription) WriteFile(directory.File("keep.sigmf-meta"), earlier);
        ToolProcess tool(
            {"--no-callback", "--file", "keep.dat", "--sample-rate", "1", "--channels", "1", "--length", "0"},
            directory, realTime);
        // The run's own description is written once the card has started.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadFile(directory.File("keep.sigmf-meta")).find("vorn-acquire") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        tool.Signal(SIGINT);
        const ToolRun run = tool.Wait();
        EXPECT_NE(run.out.find("no data came: the earlier file (9 bytes) is back in place"),
                  std::string::npos)
            << run.out << run.err;
        EXPECT_EQ(ReadFile(directory.File("keep.dat")), "precious\n");
        if (earlierDescription) {
            EXPECT_EQ(ReadFile(directory.File("keep.sigmf-meta")), earlier);
        } else {
            EXPECT_FALSE(std::ifstream(directory.File("keep.sigmf-meta")).good());
        }
    }
}

}  // namespace
