// SPDX-License-Identifier: Apache-2.0
// The built tool misused, by mistake or on purpose: outputs named over inputs, a plot of data that
// cannot be read back, two runs into one file, planted links, signals, a full disk, a FIFO nobody
// reads and a host that falls behind the card. Each case checks what is on disk afterwards and the
// exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommandRunner.h"
#include "ToolRunner.h"
#include "WaitUntil.h"

namespace {

namespace fs = std::filesystem;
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
using tool_test::With;
using tool_test::WriteFile;

const std::vector<std::string> kOneSecond = {"--sample-rate", "1M", "--channels", "1", "--length", "1"};

// Every name in the directory with its bytes, or the link's target for a link.
std::map<std::string, std::string> Contents(const ScratchDirectory& directory) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : DataFilesIn(directory)) {
        const std::string path = directory.File(name);
        const fs::file_status status = fs::symlink_status(path);
        contents[name] = fs::is_symlink(status)        ? "-> " + fs::read_symlink(path).string()
                         : fs::is_fifo(status)         ? "FIFO"
                         : fs::is_regular_file(status) ? ReadFile(path)
                                                       : "other";
    }
    return contents;
}

bool CardStarted(const ToolRun& run) { return run.out.find("acquisition started") != std::string::npos; }

// Waits until the tool has written `bytes` of `path`.
bool WaitForBytes(const std::string& path, std::int64_t bytes) {
    return WaitUntil([&] { return FileSize(path) >= bytes; });
}

json ReadMeta(const std::string& path) { return json::parse(ReadFile(path), nullptr, false); }

TEST(Misuse, AnOutputNeverLandsOnTheRecordingOrItsDescription) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        std::string err;
    };
    const std::vector<Case> cases = {
        {"plot named as the data",
         {"--file", "p.svg", "--plot", "p.svg"},
         {},
         "vorn-acquire: --plot p.svg would write over the recording, --file p.svg: give them different "
         "names"},
        {"plot linked to the data",
         {"--file", "keep.dat", "--plot", "plot.svg"},
         {{"plot.svg", "keep.dat"}},
         "vorn-acquire: --plot plot.svg would write over the recording, --file keep.dat: give them different "
         "names"},
        {"plot linked to the description",
         {"--file", "keep.dat", "--plot", "plot.svg"},
         {{"plot.svg", "keep.sigmf-meta"}},
         "vorn-acquire: --plot plot.svg would write over the recording's description keep.sigmf-meta: give "
         "the "
         "plot another name"},
        {"description linked to the data",
         {"--file", "linked.dat"},
         {{"linked.sigmf-meta", "linked.dat"}},
         "vorn-acquire: the metadata linked.sigmf-meta would replace the data file"},
    };
    for (const Case& c : cases) {
        const ScratchDirectory directory;
        WriteFile(directory.File("keep.dat"), "precious");
        WriteFile(directory.File("keep.sigmf-meta"), "{}");
        for (const auto& [name, target] : c.links) fs::create_symlink(target, directory.File(name));
        const auto before = Contents(directory);
        const ToolRun run = RunTool(With(kOneSecond, c.args), directory);
        EXPECT_EQ(run.exitCode, 1) << c.label << "\n" << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.label << "\n" << run.err;
        EXPECT_FALSE(CardStarted(run)) << c.label;
        EXPECT_EQ(Contents(directory), before) << c.label;
    }
}

TEST(Misuse, APlotIsRefusedBeforeTheRunWhereItCannotBeMade) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--file", "-", "--plot", "p.svg"},
         "vorn-acquire: --plot reads the data back from --file -, which is standard output and cannot be "
         "read "
         "back: record to a regular file, or plot a recording with vorn-plot"},
        {{"--file", "/dev/null", "--plot", "p.svg"},
         "vorn-acquire: --plot reads the data back from --file /dev/null, which is a character device and "
         "cannot be read back"},
        // Nobody reads the FIFO: the check neither waits for a reader nor opens it.
        {{"--file", "ff", "--plot", "p.svg"},
         "vorn-acquire: --plot reads the data back from --file ff, which is a FIFO and cannot be read back"},
        {{"--file", "run.dat", "--plot", "ff.svg"},
         "vorn-acquire: --plot ff.svg is a FIFO: the plot is written after the run, to a file of its own"},
    };
    for (const Case& c : cases) {
        const ScratchDirectory directory;
        ASSERT_EQ(mkfifo(directory.File("ff").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(directory.File("ff.svg").c_str(), 0600), 0);
        const auto before = Contents(directory);
        const ToolRun run = RunTool(With(kOneSecond, c.args), directory);
        const std::string label = c.args[1] + " " + c.args[3];
        EXPECT_EQ(run.exitCode, 1) << label << "\n" << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << label << "\n" << run.err;
        EXPECT_FALSE(CardStarted(run)) << label;
        EXPECT_EQ(run.out, "") << label << ": nothing recorded, not even to standard output";
        EXPECT_EQ(Contents(directory), before) << label;
    }
}

// The first run holds the file until it ends; a second one, in either mode, is refused before its card
// is touched, and the first's data and description stay its own.
TEST(Misuse, OneRunOwnsADataFileAtATime) {
    for (const bool callback : {true, false}) {
        SCOPED_TRACE(callback ? "second run with a callback" : "second run --no-callback");
        const ScratchDirectory directory;
        RunConditions realTime;
        realTime.realTime = true;
        ToolProcess first({"--sample-rate", "1M", "--channels", "2", "--length", "0", "--file", "two.dat"},
                          directory, realTime);
        // Expected, not asserted, so that the first run is stopped whatever happens here.
        EXPECT_TRUE(WaitForBytes(directory.File("two.dat"), 100000));
        const std::string lock = ReadFile(directory.File(".two.dat.vorn-acquire-lock"));
        EXPECT_FALSE(lock.empty());

        std::vector<std::string> args = {"--sample-rate", "1M", "--channels", "1", "--file", "two.dat"};
        if (!callback) args.push_back("--no-callback");
        const ToolRun second = RunTool(args, directory);
        EXPECT_EQ(second.exitCode, 1) << second.err;
        EXPECT_EQ(second.err,
                  "vorn-acquire: two.dat is being recorded by another run of vorn-acquire (process " +
                      lock.substr(0, lock.find('\n')) +
                      "): wait until it has ended, or give another --file\n");
        EXPECT_FALSE(CardStarted(second)) << second.out;

        first.Signal(SIGINT);
        const ToolRun run = first.Wait();
        EXPECT_TRUE(tool_test::Succeeded(run)) << run.err;
        const std::int64_t bytes = FileSize(directory.File("two.dat"));
        EXPECT_EQ(bytes % 4, 0);
        EXPECT_NE(run.out.find("two.dat, " + std::to_string(bytes) + " bytes"), std::string::npos) << run.out;
        EXPECT_EQ(ReadMeta(directory.File("two.sigmf-meta"))["global"]["core:num_channels"], 2);
        EXPECT_EQ(DataFilesIn(directory), (std::set<std::string>{"two.dat", "two.sigmf-meta"}))
            << "the lock goes with the run";
    }
}

// The description's temporary file is made new under a name of its own: a link planted under the
// name it once had, or any other, leads nowhere.
TEST(Misuse, APlantedLinkIsNotFollowedByTheDescription) {
    const ScratchDirectory directory;
    WriteFile(directory.File("victim"), "secret");
    fs::create_symlink("victim", directory.File("run.sigmf-meta.tmp"));
    const ToolRun run = RunTool(With(kOneSecond, {"--file", "run.dat"}), directory);
    EXPECT_TRUE(tool_test::Succeeded(run)) << run.err;
    EXPECT_EQ(ReadFile(directory.File("victim")), "secret");
    EXPECT_EQ(fs::read_symlink(directory.File("run.sigmf-meta.tmp")), "victim");
    EXPECT_EQ(ReadMeta(directory.File("run.sigmf-meta"))["global"]["core:num_channels"], 1);
    EXPECT_EQ(DataFilesIn(directory),
              (std::set<std::string>{"run.dat", "run.sigmf-meta", "run.sigmf-meta.tmp", "victim"}));
}

// SIGINT, SIGTERM and SIGHUP (a terminal or ssh connection closed) each end a run with its summary,
// whole frames and a description whose digest is the file's; also the simulated card's own file.
TEST(Misuse, EachStopSignalEndsARunWithItsFileAndDescriptionWhole) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool callback : {true, false}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (callback ? ", callback" : ", --no-callback"));
            const ScratchDirectory directory;
            RunConditions realTime;
            realTime.realTime = true;
            std::vector<std::string> args = {"--sample-rate", "1M", "--channels", "3",
                                             "--length",      "0",  "--sha512"};
            if (!callback) args.push_back("--no-callback");
            ToolProcess tool(args, directory, realTime);
            EXPECT_TRUE(WaitForBytes(directory.File(DefaultDataFile(callback)), 100000));
            tool.Signal(signal);
            const ToolRun run = tool.Wait();
            EXPECT_TRUE(tool_test::Succeeded(run)) << run.err;
            EXPECT_NE(run.out.find("Run summary (interrupted)"), std::string::npos) << run.out;
            // Three channels: 4 in the stream (8-byte frames), 3 in the driver's file (6-byte frames).
            const std::int64_t bytes = FileSize(directory.File(DefaultDataFile(callback)));
            EXPECT_EQ(bytes % (callback ? 8 : 6), 0) << bytes;
            const CommandResult sum =
                RunCommand("sha512sum " + ShellQuote(directory.File(DefaultDataFile(callback))));
            ASSERT_EQ(sum.exitCode, 0);
            EXPECT_EQ(ReadMeta(directory.File("acquisition.sigmf-meta"))["global"].value("core:sha512", ""),
                      sum.output.substr(0, 128));
        }
    }
}

// Whether this process may mount a tmpfs of its own in a user namespace.
bool CanMountTmpfs() {
    return RunCommand("unshare -Urm sh -c 'mount -t tmpfs -o size=64k none /mnt' 2>/dev/null").exitCode == 0;
}

// The simulated card's own file on a full disk (a tmpfs of 1028 KiB, or a file size limit) ends on a
// whole frame of three channels, holding the bytes a run with room records first: written from the
// card's signal table in fast mode, and through its file buffer in real time.
TEST(Misuse, TheCardsOwnFileOnAFullDiskEndsOnAWholeFrame) {
    const std::vector<std::string> args = {
        "--no-callback", "--no-metadata", "--sample-rate", "1M", "--channels", "3", "--length", "1"};
    const ScratchDirectory reference;
    ASSERT_TRUE(tool_test::Succeeded(RunTool(With(args, {"--file", "whole.dat"}), reference)));
    const std::string whole = ReadFile(reference.File("whole.dat"));
    ASSERT_EQ(whole.size(), 6000000u);

    const struct {
        bool tmpfs;
        bool realTime;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        const bool tmpfs = c.tmpfs;
        SCOPED_TRACE(std::string(tmpfs ? "a full tmpfs" : "a file size limit") +
                     (c.realTime ? ", in real time" : ", fast"));
        if (tmpfs && !CanMountTmpfs()) GTEST_SKIP() << "no tmpfs can be mounted in a user namespace here";
        const ScratchDirectory directory;
        RunConditions conditions;
        conditions.realTime = c.realTime;
        ToolRun run;
        std::string kept = directory.File("full.dat");
        if (tmpfs) {
            // The file goes with the namespace's mount, so the shell copies it out before it ends.
            fs::create_directory(directory.File("disk"));
            conditions.program = "/usr/bin/unshare";
            run = RunTool(With({"-Urm", "sh", "-c",
                                "mount -t tmpfs -o size=1028k none disk || exit 99; \"$0\" \"$@\"; code=$?; "
                                "cp disk/full.dat kept.dat; exit $code",
                                VORN_ACQUIRE_PATH},
                               With(args, {"--file", "disk/full.dat"})),
                          directory, conditions);
            kept = directory.File("kept.dat");
        } else {
            conditions.fileSizeLimit = 1000001;  // 166666 frames and 5 bytes
            run = RunTool(With(args, {"--file", "full.dat"}), directory, conditions);
        }
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::string data = ReadFile(kept);
        EXPECT_GT(data.size(), 0u);
        EXPECT_EQ(data.size() % 6, 0u) << data.size();
        EXPECT_TRUE(data == whole.substr(0, data.size()));
        EXPECT_EQ(FindCardEndLine(run.out).bytes, static_cast<std::int64_t>(data.size())) << run.out;
        EXPECT_NE(run.out.find("cut short"), std::string::npos) << run.out;
    }
}

// Nobody reads the FIFO yet: the tool says that it waits, and Ctrl-C then ends an interrupted run
// that recorded nothing.
TEST(Misuse, AFifoWithoutAReaderIsWaitedForAndCtrlCEndsTheWait) {
    const ScratchDirectory directory;
    ASSERT_EQ(mkfifo(directory.File("ff").c_str(), 0600), 0);
    ToolProcess tool(With(kOneSecond, {"--file", "ff"}), directory);
    EXPECT_TRUE(WaitUntil([&] {
        return ReadFile(directory.File("tool.stderr")).find("vorn-acquire: waiting for a reader of ff\n") !=
               std::string::npos;
    }));
    tool.Signal(SIGINT);
    const ToolRun run = tool.Wait();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Run summary (interrupted)\n  file:     ff, 0 bytes of 2000000 expected"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "vorn-acquire: waiting for a reader of ff\n");
    EXPECT_FALSE(CardStarted(run));
    EXPECT_TRUE(fs::is_fifo(directory.File("ff")));
    EXPECT_EQ(DataFilesIn(directory), (std::set<std::string>{"ff"}));
}

// The whole process is held for a second while the card's clock runs on: the card loses the blocks
// beyond its buffers. Its last block still comes, so the capture is complete with those blocks
// missing, and the last line names them, the rates and the cause.
TEST(Misuse, BlocksTheCardLostAreNamedWithTheRatesWhenItsLastBlockCame) {
    RunConditions realTime;
    realTime.realTime = true;
    const ScratchDirectory directory;
    ToolProcess tool({"--length", "3"}, directory, realTime);
    ASSERT_TRUE(WaitForBytes(directory.File("acquisition.sigmf-data"), 4 << 20));
    tool.Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    tool.Signal(SIGCONT);
    const ToolRun run = tool.Wait();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::int64_t lost = FindCardEndLine(run.out).lost;
    ASSERT_GT(lost, 0) << run.out;
    EXPECT_NE(run.out.find("Run summary (capture size reached, " + std::to_string(lost) + " blocks missing)"),
              std::string::npos)
        << run.out;
    const std::vector<std::string> errors = tool_test::LinesOf(run.err);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().rfind("vorn-acquire: the card lost " + std::to_string(lost) + " blocks at ", 0),
              0u)
        << run.err;
    EXPECT_NE(errors.back().find("(the tool did not take them in time: the host fell behind the card); "),
              std::string::npos);
    EXPECT_NE(errors.back().find(
                  " MB/s reached acquisition.sigmf-data, the card's settings imply 40.0 MB/s; the gaps "
                  "are marked in acquisition.sigmf-meta"),
              std::string::npos)
        << errors.back();
    // 10 ms blocks of 400000 bytes: the file lacks exactly the lost ones.
    EXPECT_EQ(FileSize(directory.File("acquisition.sigmf-data")), 120000000 - lost * 400000);
    EXPECT_FALSE(ReadMeta(directory.File("acquisition.sigmf-meta"))["annotations"].empty());
}

}  // namespace
