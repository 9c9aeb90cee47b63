// SPDX-License-Identifier: Apache-2.0
// Where the built tool writes its data: over an existing file (kept when the run does not start), into
// a FIFO, /dev/null or standard output, and to a file at the card's full speed.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ToolRunner.h"

namespace {

using tool_test::CardEndLine;
using tool_test::FileSize;
using tool_test::FindCardEndLine;
using tool_test::ReadFile;
using tool_test::RunConditions;
using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolProcess;
using tool_test::ToolRun;
using tool_test::With;

const std::vector<std::string> kOneSecond = {"--sample-rate", "1M", "--channels", "1", "--length", "1"};
constexpr std::size_t kOneSecondBytes = 2000000;

TEST(OutputTarget, ARunThatDoesNotStartLeavesAnExistingFileAsItWas) {
    struct Case {
        std::string faults;  // RMID_SIM_FAULTS
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"fail-start", {}},
        {"refuse-params", {}},
        {"no-device", {}},
        {"", {"--channels", "5"}},  // refused by the card's limits
    };
    for (const Case& c : cases) {
        const ScratchDirectory directory;
        std::ofstream(directory.File("keep.dat")) << "precious";
        RunConditions conditions;
        if (!c.faults.empty()) conditions.environment.push_back("RMID_SIM_FAULTS=" + c.faults);
        const ToolRun run =
            RunTool(With(With(kOneSecond, c.args), {"--file", "keep.dat"}), directory, conditions);
        const std::string label = c.faults.empty() ? c.args[0] : c.faults;
        EXPECT_EQ(run.exitCode, 1) << label << "\n" << run.err;
        EXPECT_EQ(ReadFile(directory.File("keep.dat")), "precious") << label;
        EXPECT_FALSE(std::filesystem::exists(directory.File("keep.sigmf-meta"))) << label;
    }
}

TEST(OutputTarget, ARunThatRecordsReplacesAnExistingFileAndSaysSo) {
    const ScratchDirectory directory;
    std::ofstream(directory.File("old.dat")) << std::string(3 * kOneSecondBytes, 'x');
    const ToolRun run = RunTool(With(kOneSecond, {"--file", "old.dat"}), directory);
    EXPECT_TRUE(Succeeded(run)) << run.err;
    EXPECT_EQ(FileSize(directory.File("old.dat")), static_cast<std::int64_t>(kOneSecondBytes));
    EXPECT_NE(run.out.find("earlier:  replaced an earlier file of 6000000 bytes"), std::string::npos)
        << run.out;
}

// Reads a FIFO on a thread of its own until the writer closes it or `limit` bytes have come. With a
// pause, it stops reading once `pauseAfter` bytes have come, waits until the writer has filled the
// pipe (so that the writer is blocked), holds on for `pause`, then reads on.
struct ReaderPause {
    std::size_t after = SIZE_MAX;
    std::chrono::milliseconds length{0};
};

class FifoReader {
public:
    FifoReader(const std::string& path, std::size_t limit, ReaderPause pause = {})
        : thread_([this, path, limit, pause] {
              const int fd = open(path.c_str(), O_RDONLY);
              std::vector<char> buffer(1 << 16);
              while (bytes_.size() < limit) {
                  if (bytes_.size() >= pause.after && !paused_) {
                      WaitUntilThePipeIsFull(fd);
                      std::this_thread::sleep_for(pause.length);
                      paused_ = true;
                  }
                  const std::size_t wanted = std::min({buffer.size(), limit - bytes_.size(),
                                                       paused_ ? SIZE_MAX : pause.after - bytes_.size()});
                  const ssize_t got = read(fd, buffer.data(), wanted);
                  if (got <= 0) break;
                  bytes_.append(buffer.data(), static_cast<std::size_t>(got));
              }
              close(fd);
          }) {}
    std::string Bytes() {
        Join();
        return bytes_;
    }
    // Whether the pause came (the writer had that much to give).
    bool Paused() {
        Join();
        return paused_;
    }

private:
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    static void WaitUntilThePipeIsFull(int fd) {
        const int capacity = fcntl(fd, F_GETPIPE_SZ);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int queued = 0;
        while (ioctl(fd, FIONREAD, &queued) == 0 && queued < capacity &&
               std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::string bytes_;
    bool paused_ = false;
    std::thread thread_;
};

TEST(OutputTarget, FifoDevNullAndStandardOutputGetEveryByte) {
    const ScratchDirectory reference;
    ASSERT_TRUE(Succeeded(RunTool(kOneSecond, reference)));
    const std::string data = ReadFile(reference.File("acquisition.sigmf-data"));
    ASSERT_EQ(data.size(), kOneSecondBytes);

    enum class Kind { Fifo, DevNull, StandardOutput };
    for (const Kind kind : {Kind::Fifo, Kind::DevNull, Kind::StandardOutput}) {
        const ScratchDirectory directory;
        const std::string fifo = directory.File("ff");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string file = kind == Kind::Fifo ? "ff" : kind == Kind::DevNull ? "/dev/null" : "-";
        std::unique_ptr<FifoReader> reader;
        if (kind == Kind::Fifo) reader = std::make_unique<FifoReader>(fifo, SIZE_MAX);
        const ToolRun run = RunTool(With(kOneSecond, {"--file", file}), directory);
        EXPECT_TRUE(Succeeded(run)) << file << "\n" << run.err << run.out;
        // The summary says what went out: a FIFO or a device holds nothing afterwards.
        const std::string summary = kind == Kind::StandardOutput ? run.err : run.out;
        EXPECT_NE(summary.find(file + ", 2000000 bytes of 2000000 expected"), std::string::npos) << summary;
        if (kind == Kind::Fifo) {
            EXPECT_EQ(reader->Bytes(), data);
        }
        if (kind == Kind::StandardOutput) {
            EXPECT_EQ(run.out, data) << "standard output carries the data and nothing else";
            EXPECT_NE(run.err.find("settings accepted"), std::string::npos) << "the plug-in's lines too\n"
                                                                            << run.err;
        }
    }
}

// A card that is not in real time waits for a destination that stalls, however long: a reader that stops
// reading for longer than the tool takes data to have stopped (3 s) gets every byte, and the run
// succeeds. The ring (25.2 MB, two of the largest blocks) is smaller than the recording and than the
// driver's 20 buffers (blocks of 2 MB), so the card is held while its pacing is not known yet.
TEST(OutputTarget, AFastCardWaitsForAReaderThatStallsAndLosesNothing) {
    const std::vector<std::string> args = {"--sample-rate", "100M", "--channels", "1",
                                           "--length",      "1",    "--buffer",   "0.05"};
    constexpr std::size_t kBytes = 200000000;
    const ScratchDirectory reference;
    ASSERT_TRUE(Succeeded(RunTool(args, reference)));
    const std::string data = ReadFile(reference.File("acquisition.sigmf-data"));
    ASSERT_EQ(data.size(), kBytes);

    const ScratchDirectory directory;
    const std::string fifo = directory.File("ff");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo, SIZE_MAX, {1 << 20, std::chrono::seconds(4)});
    const ToolRun run = RunTool(With(args, {"--file", "ff"}), directory);
    EXPECT_TRUE(reader.Paused());
    EXPECT_TRUE(reader.Bytes() == data) << "the reader gets every byte in order";
    EXPECT_TRUE(Succeeded(run)) << run.err << run.out;
    EXPECT_NE(run.out.find("dropped:  0 blocks"), std::string::npos) << run.out;
}

// A card in real time, said to be one, whose reader stops for far longer than the ring and the card's
// buffers hold: the tool drops blocks rather than hold the card, and every loss is counted exactly. The
// reader gets whole blocks of the card's signal in their order (those the card's fast twin delivers), as
// many bytes fewer as the summary counts dropped and missing, and the last line names the drops.
TEST(OutputTarget, ACardInRealTimeWhoseReaderStallsHasEachLossCountedAndMarked) {
    const std::vector<std::string> args = {"--sample-rate", "10M", "--channels", "1", "--length", "2"};
    constexpr std::size_t kBlock = 200000;  // 10 ms
    const ScratchDirectory reference;
    ASSERT_TRUE(Succeeded(RunTool(args, reference)));
    const std::string data = ReadFile(reference.File("acquisition.sigmf-data"));

    const ScratchDirectory directory;
    const std::string fifo = directory.File("ff");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo, SIZE_MAX, {2 << 20, std::chrono::milliseconds(1500)});
    RunConditions realTime;
    realTime.realTime = true;
    const ToolRun run = RunTool(
        With(args, {"--file", "ff", "--buffer", "0.05", "--card-pacing", "real-time"}), directory, realTime);
    const std::string got = reader.Bytes();
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    const CardEndLine card = FindCardEndLine(run.out);
    unsigned long long dropped = 0, droppedBytes = 0, blocks = 0, gaps = 0, missing = 0;
    const std::size_t at = run.out.find("  blocks:   ");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(std::sscanf(run.out.c_str() + at,
                          "  blocks:   %llu, gaps %llu (%llu missing)\n  dropped:  %llu blocks, %llu bytes",
                          &blocks, &gaps, &missing, &dropped, &droppedBytes),
              5)
        << run.out;
    EXPECT_GT(dropped, 0u) << run.out;
    EXPECT_EQ(droppedBytes, dropped * kBlock);
    EXPECT_EQ(missing, static_cast<unsigned long long>(card.lost)) << "what the card lost is what is missing";
    EXPECT_EQ(blocks, static_cast<unsigned long long>(card.blocks))
        << "every block the card delivered counted";
    EXPECT_EQ(got.size(), data.size() - (dropped + missing) * kBlock);
    // Block by block, each of the card's blocks in order, none twice.
    std::size_t from = 0;
    for (std::size_t block = 0; block * kBlock < got.size(); ++block) {
        const std::string piece = got.substr(block * kBlock, kBlock);
        while (from * kBlock < data.size() && data.compare(from * kBlock, kBlock, piece) != 0) ++from;
        ASSERT_LT(from * kBlock, data.size()) << "block " << block << " is none of the card's that follow";
        ++from;
    }
    EXPECT_NE(run.err.find("the tool dropped " + std::to_string(dropped) + " blocks"), std::string::npos)
        << run.err;
}

TEST(OutputTarget, AReaderThatLeavesEndsTheRunWithWhatItGot) {
    const ScratchDirectory directory;
    const std::string fifo = directory.File("ff");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    constexpr std::size_t kTaken = 100000;
    FifoReader reader(fifo, kTaken);
    // No capture size: only the reader's leaving ends this run.
    const ToolRun run =
        RunTool({"--sample-rate", "1M", "--channels", "1", "--length", "0", "--file", "ff"}, directory);
    EXPECT_EQ(reader.Bytes().size(), kTaken);
    EXPECT_EQ(run.exitCode, 1) << "no SIGPIPE death\n" << run.err;
    EXPECT_NE(run.out.find("Run summary (writing failed)"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("vorn-acquire: the reader of ff went away after "), std::string::npos) << run.err;
}

// As in `vorn-acquire | head -1`: the reader of the messages leaves at once, the recording goes on.
TEST(OutputTarget, AReaderOfTheMessagesThatLeavesEarlyLeavesTheDataFileComplete) {
    const ScratchDirectory directory;
    const std::string messages = directory.File("messages");
    ASSERT_EQ(mkfifo(messages.c_str(), 0600), 0);
    FifoReader reader(messages, 10);
    RunConditions conditions;
    conditions.standardOutput = messages;
    const ToolRun run = RunTool(With(kOneSecond, {"--file", "data.dat"}), directory, conditions);
    EXPECT_EQ(reader.Bytes().size(), 10u);
    EXPECT_TRUE(Succeeded(run)) << "no SIGPIPE death\n" << run.err;
    EXPECT_EQ(FileSize(directory.File("data.dat")), static_cast<std::int64_t>(kOneSecondBytes));
}

// A link leads the data where it points: a FIFO behind it gets them, a regular file behind it is set
// aside and replaced, a dangling one gets its file made, and /dev/stdout on a pipe gets the data alone.
// The link itself stays as it was.
TEST(OutputTarget, LinksAreFollowedToWhatTheyName) {
    const ScratchDirectory reference;
    ASSERT_TRUE(Succeeded(RunTool(kOneSecond, reference)));
    const std::string data = ReadFile(reference.File("acquisition.sigmf-data"));
    ASSERT_EQ(data.size(), kOneSecondBytes);

    enum class Behind { Fifo, RegularFile, Nothing, StandardOutputPipe };
    for (const Behind behind :
         {Behind::Fifo, Behind::RegularFile, Behind::Nothing, Behind::StandardOutputPipe}) {
        const ScratchDirectory directory;
        const std::string target = directory.File("target.dat");
        std::string link = directory.File("link.dat");
        std::unique_ptr<FifoReader> reader;
        RunConditions conditions;
        if (behind == Behind::Fifo || behind == Behind::StandardOutputPipe) {
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
            reader = std::make_unique<FifoReader>(target, SIZE_MAX);
        }
        if (behind == Behind::RegularFile) std::ofstream(target) << "earlier";
        if (behind == Behind::StandardOutputPipe) {
            conditions.standardOutput = target;
            link = "/dev/stdout";
        } else {
            std::filesystem::create_symlink("target.dat", link);
        }
        const ToolRun run = RunTool(With(kOneSecond, {"--file", link}), directory, conditions);
        EXPECT_TRUE(Succeeded(run)) << link << "\n" << run.err << run.out;
        if (behind != Behind::StandardOutputPipe) {
            EXPECT_EQ(std::filesystem::read_symlink(link), "target.dat");
        }
        if (reader) {
            EXPECT_TRUE(reader->Bytes() == data) << "the reader gets the data and nothing else";
            EXPECT_FALSE(std::filesystem::exists(directory.File("link.sigmf-meta")));
        } else {
            EXPECT_TRUE(ReadFile(target) == data);
            EXPECT_EQ(FileSize(directory.File("link.sigmf-meta")) > 0, true);
        }
        if (behind == Behind::RegularFile) {
            EXPECT_NE(run.out.find("earlier:  replaced an earlier file of 7 bytes, " + target +
                                   ", which the link --file names"),
                      std::string::npos)
                << run.out;
        }
        if (behind == Behind::StandardOutputPipe) {
            EXPECT_NE(run.err.find("Run summary"), std::string::npos) << "the summary goes to standard error";
        }
        // Nothing left beside the data: no lock, no file set aside.
        std::set<std::string> expected = {"target.dat"};
        if (behind != Behind::StandardOutputPipe) expected.insert("link.dat");
        if (!reader) expected.insert("link.sigmf-meta");
        EXPECT_EQ(tool_test::DataFilesIn(directory), expected) << link;
    }
}

// The simulated card's data are deterministic, so a run that fills its ring many times over, with the
// card held back by the writer, must give the same bytes as a run whose ring holds the whole capture.
// The rates are low enough that the card, delivering as fast as it can, stays ahead of real time even
// in a sanitizer's build: only then may it be held back without limit.
TEST(OutputTarget, AFastRunThroughASmallRingLosesNothing) {
    struct Case {
        std::vector<std::string> settings;
        const char* what;
    };
    const std::vector<Case> cases = {
        {{"--sample-rate", "2M", "--channels", "4", "--length", "12"}, "raw, 12 MiB blocks: 192 MB"},
        // 160,000-byte blocks: the file leaves the direct I/O alignment at most blocks.
        {{"--sample-rate", "10M", "--channels", "4", "--ddc-factor", "10", "--ddc-freq", "2M", "--length",
          "10"},
         "DDC: 160 MB"},
    };
    for (const Case& c : cases) {
        const ScratchDirectory directory;
        const ToolRun whole = RunTool(With(c.settings, {"--file", "whole.dat", "--buffer", "4s"}), directory);
        ASSERT_TRUE(Succeeded(whole)) << c.what << "\n" << whole.err;
        const std::string expected = ReadFile(directory.File("whole.dat"));
        for (const char* direct : {"on", "off"}) {
            const ToolRun fast =
                RunTool(With(c.settings, {"--file", "fast.dat", "--buffer", "24M", "--direct-io", direct}),
                        directory);
            EXPECT_TRUE(Succeeded(fast)) << c.what << " direct " << direct << "\n" << fast.err << fast.out;
            EXPECT_NE(fast.out.find("dropped:  0 blocks"), std::string::npos) << fast.out;
            EXPECT_TRUE(ReadFile(directory.File("fast.dat")) == expected) << c.what << " direct " << direct;
        }
    }
}

}  // namespace
