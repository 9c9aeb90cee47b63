// SPDX-License-Identifier: Apache-2.0
// The built tool where the world around a recording is hostile: started with its standard descriptors
// closed, its data file deleted, cut or replaced while it records, killed, short of memory, on a file
// system that fills, beside another recording's description. Each case checks the files on disk, the
// description and the exit status, in both capture modes where both apply.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "ToolRunner.h"
#include "WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tool_test::DataFilesIn;
using tool_test::FileSize;
using tool_test::ReadFile;
using tool_test::RunConditions;
using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolProcess;
using tool_test::ToolRun;
using tool_test::With;
using tool_test::WriteFile;

// 2 MB a second; three seconds of it last three seconds in real time.
const std::vector<std::string> kOneSecond = {"--sample-rate", "1M", "--channels", "1", "--length", "1"};
const std::vector<std::string> kThreeSeconds = {"--sample-rate", "1M", "--channels", "1", "--length", "3"};
constexpr std::int64_t kOneSecondBytes = 2000000;

const char kEarlierData[] = "the earlier recording";
const char kEarlierMeta[] = "{\"global\": {}, \"captures\": [], \"annotations\": []}";

json ReadMeta(const std::string& path) { return json::parse(ReadFile(path), nullptr, false); }

bool CardStarted(const ToolRun& run) { return run.out.find("acquisition started") != std::string::npos; }

std::vector<std::string> InMode(std::vector<std::string> args, bool callback) {
    if (!callback) args.push_back("--no-callback");
    return args;
}

// Every file in the directory with a hash of its bytes, to show that nothing changed.
std::map<std::string, std::size_t> Fingerprints(const ScratchDirectory& directory) {
    std::map<std::string, std::size_t> prints;
    for (const std::string& name : DataFilesIn(directory))
        prints[name] = std::hash<std::string>{}(ReadFile(directory.File(name)));
    return prints;
}

// The names the tool keeps earlier files under beside `name`.
std::string Aside(const std::string& name) { return "." + name + ".vorn-acquire-old"; }

// Closed descriptors are filled with the null device before anything is opened: the data file never
// gets number 0, 1 or 2, so neither the plug-in's and the driver's lines nor the summary land in it.
TEST(RecordingSafety, ClosedStandardDescriptorsNeverReachTheDataFile) {
    const std::vector<std::vector<int>> closings = {{1}, {1, 2}, {0, 1, 2}, {0}};
    for (const bool callback : {true, false}) {
        const ScratchDirectory reference;
        const ToolRun plain =
            RunTool(InMode(With(kOneSecond, {"--file", "run.dat", "--sha512"}), callback), reference);
        ASSERT_TRUE(tool_test::Succeeded(plain)) << plain.err;
        const std::string expected = ReadFile(reference.File("run.dat"));
        ASSERT_EQ(static_cast<std::int64_t>(expected.size()), kOneSecondBytes);
        for (const std::vector<int>& closed : closings) {
            std::string label = callback ? "callback, closed:" : "--no-callback, closed:";
            for (const int stream : closed) label += " " + std::to_string(stream);
            SCOPED_TRACE(label);
            const ScratchDirectory directory;
            RunConditions conditions;
            conditions.closedStreams = closed;
            const ToolRun run = RunTool(InMode(With(kOneSecond, {"--file", "run.dat", "--sha512"}), callback),
                                        directory, conditions);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const std::string data = ReadFile(directory.File("run.dat"));
            EXPECT_EQ(data.find("RMidDriver"), std::string::npos);
            EXPECT_EQ(data.find("Run summary"), std::string::npos);
            EXPECT_TRUE(data == expected) << "the data differ from a run with every descriptor open";
            EXPECT_EQ(ReadMeta(directory.File("run.sigmf-meta"))["global"]["core:sha512"],
                      ReadMeta(reference.File("run.sigmf-meta"))["global"]["core:sha512"]);
        }
    }
}

// The data file deleted, cut or replaced while the card records in real time: never reported complete;
// the last line says what happened and the description says the file is not whole.
TEST(RecordingSafety, ADataFileChangedDuringTheRunIsNotReportedComplete) {
    struct Case {
        const char* label;
        std::function<void(const ScratchDirectory&)> change;
        std::string err;         // the last line's start after "vorn-acquire: t.dat "
        bool describedNotWhole;  // a description of the run is left, saying so
    };
    const auto path = [](const ScratchDirectory& d) { return d.File("t.dat"); };
    const std::vector<Case> cases = {
        {"truncate -s 0", [&](const ScratchDirectory& d) { ASSERT_EQ(truncate(path(d).c_str(), 0), 0); }, "",
         true},
        {"rm", [&](const ScratchDirectory& d) { fs::remove(path(d)); },
         "was deleted or renamed during the run", true},
        {"mv away", [&](const ScratchDirectory& d) { fs::rename(path(d), d.File("moved.dat")); },
         "was deleted or renamed during the run", true},
        {"replaced",
         [&](const ScratchDirectory& d) {
             WriteFile(d.File("other"), "someone else's");
             fs::rename(d.File("other"), path(d));
         },
         "is another file now: the recording was replaced or renamed during the run", true},
    };
    for (const bool callback : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(callback ? "callback: " : "--no-callback: ") + c.label);
            const ScratchDirectory directory;
            RunConditions realTime;
            realTime.realTime = true;
            ToolProcess process(InMode(With(kThreeSeconds, {"--file", "t.dat"}), callback), directory,
                                realTime);
            // A tenth of the capture in: the card goes on for seconds yet.
            EXPECT_TRUE(WaitUntil([&] { return FileSize(path(directory)) >= kOneSecondBytes / 10; }));
            c.change(directory);
            const ToolRun run = process.Wait();
            EXPECT_EQ(run.exitCode, 1) << run.err;
            const std::vector<std::string> lines = tool_test::LinesOf(run.err);
            ASSERT_FALSE(lines.empty());
            const std::string& last = lines.back();
            EXPECT_EQ(last.rfind("vorn-acquire: t.dat " + c.err, 0), 0u) << run.err;
            EXPECT_NE(last.find("the recording is not whole"), std::string::npos) << run.err;
            if (std::string(c.label) == "truncate -s 0") {
                EXPECT_TRUE(last.find("was cut short during the run") != std::string::npos ||
                            last.find("cut short during the run and written on after") != std::string::npos)
                    << last;
            }
            const bool deletedInDriverMode = !callback && c.err.rfind("was deleted", 0) == 0;
            if (c.describedNotWhole && !deletedInDriverMode) {
                const json meta = ReadMeta(directory.File("t.sigmf-meta"));
                EXPECT_EQ(meta["global"].value("core:description", "").rfind("not whole: t.dat ", 0), 0u)
                    << meta;
            }
        }
    }
}

// The earlier recording and its description stay until the new one is whole on the disk: back under
// their names when the run fails, kept aside when it is killed (named by the next run, with the command
// that restores them), gone only once a run ended well.
TEST(RecordingSafety, TheEarlierRecordingSurvivesUntilTheNewOneIsWhole) {
    for (const bool callback : {true, false}) {
        SCOPED_TRACE(callback ? "callback" : "--no-callback");
        const ScratchDirectory directory;
        WriteFile(directory.File("run.dat"), kEarlierData);
        WriteFile(directory.File("run.sigmf-meta"), kEarlierMeta);
        RunConditions realTime;
        realTime.realTime = true;
        ToolProcess killed(InMode(With(kThreeSeconds, {"--file", "run.dat"}), callback), directory, realTime);
        EXPECT_TRUE(WaitUntil([&] { return FileSize(directory.File("run.dat")) >= kOneSecondBytes / 10; }));
        killed.Signal(SIGKILL);
        EXPECT_EQ(killed.Wait().exitCode, 128 + SIGKILL);
        EXPECT_EQ(ReadFile(directory.File(Aside("run.dat"))), kEarlierData);
        EXPECT_EQ(ReadFile(directory.File(Aside("run.sigmf-meta"))), kEarlierMeta);

        // The next run names both and how to put them back, and keeps its own earlier file apart.
        const ToolRun next = RunTool(InMode(With(kOneSecond, {"--file", "run.dat"}), callback), directory);
        EXPECT_TRUE(tool_test::Succeeded(next)) << next.err;
        for (const std::string name : {"run.dat", "run.sigmf-meta"}) {
            EXPECT_NE(next.err.find("vorn-acquire: note: " + Aside(name) + " ("), std::string::npos)
                << next.err;
            EXPECT_NE(next.err.find("mv -- '" + Aside(name) + "' '" + name + "'"), std::string::npos)
                << next.err;
        }
        EXPECT_EQ(DataFilesIn(directory), (std::set<std::string>{"run.dat", "run.sigmf-meta",
                                                                 Aside("run.dat"), Aside("run.sigmf-meta")}));
        EXPECT_EQ(FileSize(directory.File("run.dat")), kOneSecondBytes);
        // The command given restores them.
        fs::rename(directory.File(Aside("run.dat")), directory.File("run.dat"));
        fs::rename(directory.File(Aside("run.sigmf-meta")), directory.File("run.sigmf-meta"));
        EXPECT_EQ(ReadFile(directory.File("run.dat")), kEarlierData);
        EXPECT_EQ(ReadFile(directory.File("run.sigmf-meta")), kEarlierMeta);
    }
}

// Memory or a thread that cannot be had, in the tool or in the simulated card (`ulimit -v`), and a card
// that does not start: exit 1 with the reason, the earlier file and description back under their names.
TEST(RecordingSafety, AResourceFailureEndsWithTheReasonAndTheEarlierFileBack) {
    struct Case {
        std::string label;
        bool callback;
        RunConditions conditions;
    };
    std::vector<Case> cases;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Where each mode runs short: the tool's ring or threads, the card's threads. A sanitizer's shadow
    // memory does not fit in these limits, so its builds leave them out.
    for (const auto& [kib, callback] :
         std::vector<std::pair<std::int64_t, bool>>{{60000, true}, {100000, true}, {20000, false}}) {
        Case c{"ulimit -v " + std::to_string(kib), callback, {}};
        c.conditions.addressSpaceLimit = kib * 1024;
        cases.push_back(c);
    }
#endif
    for (const bool callback : {true, false}) {
        Case failStart{"fault switch fail-start", callback, {}};
        failStart.conditions.environment = {"RMID_SIM_FAULTS=fail-start"};
        cases.push_back(failStart);
    }
    for (const Case& c : cases) {
        {
            const bool callback = c.callback;
            SCOPED_TRACE((callback ? "callback, " : "--no-callback, ") + c.label);
            const ScratchDirectory directory;
            WriteFile(directory.File("run.dat"), kEarlierData);
            WriteFile(directory.File("run.sigmf-meta"), kEarlierMeta);
            // The default rate: a ring and a signal table of tens of megabytes.
            const ToolRun run = RunTool(InMode({"--file", "run.dat"}, callback), directory, c.conditions);
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            const std::vector<std::string> lines = tool_test::LinesOf(run.err);
            ASSERT_FALSE(lines.empty()) << run.out;
            const std::string& last = lines.back();
            EXPECT_TRUE(
                last.rfind("vorn-acquire: out of resources: ", 0) == 0 ||
                last.rfind("vorn-acquire: cannot allocate a buffer of ", 0) == 0 ||
                last.rfind("vorn-acquire: Start failed; the driver's reason is in the output above", 0) == 0)
                << run.err;
            if (last.rfind("vorn-acquire: Start failed", 0) == 0 && c.conditions.addressSpaceLimit >= 0) {
                EXPECT_NE(run.out.find("RMidStartADCard: refused, out of resources ("), std::string::npos)
                    << run.out;
            }
            EXPECT_EQ(ReadFile(directory.File("run.dat")), kEarlierData);
            EXPECT_EQ(ReadFile(directory.File("run.sigmf-meta")), kEarlierMeta);
            EXPECT_EQ(DataFilesIn(directory), (std::set<std::string>{"run.dat", "run.sigmf-meta"}));
        }
    }
}

// A description names one data file: a run whose description would replace another recording's, or be
// taken for that of a pair's data file beside it, is refused before the card starts, touching nothing.
TEST(RecordingSafety, ADescriptionOfAnotherRecordingIsNeverTakenOver) {
    struct Case {
        const char* label;
        std::vector<std::string> first;  // the run before, or none
        std::vector<std::pair<std::string, std::string>> planted;
        std::vector<std::string> second;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"k.dat, then k.bin",
         {"--file", "k.dat"},
         {},
         {"--file", "k.bin"},
         "vorn-acquire: k.sigmf-meta describes another recording, k.dat, and would be replaced by the "
         "description of k.bin: give another --file"},
        {"k.bin, then k.dat by the driver",
         {"--file", "k.bin"},
         {},
         {"--file", "k", "--no-callback"},
         "vorn-acquire: k.sigmf-meta describes another recording, k.bin, and would be replaced by the "
         "description of k.dat: give another --file"},
        {"one.dat beside one.sigmf-data",
         {},
         {{"one.sigmf-data", "a pair's data"}},
         {"--file", "one.dat"},
         "vorn-acquire: the description one.sigmf-meta of one.dat would be taken for that of one.sigmf-data "
         "beside it: give another --file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ScratchDirectory directory;
        for (const auto& [name, content] : c.planted) WriteFile(directory.File(name), content);
        if (!c.first.empty()) {
            ASSERT_TRUE(tool_test::Succeeded(RunTool(With(kOneSecond, c.first), directory)));
        }
        const std::map<std::string, std::size_t> before = Fingerprints(directory);
        const ToolRun run = RunTool(With(kOneSecond, c.second), directory);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_FALSE(CardStarted(run)) << run.out;
        EXPECT_EQ(Fingerprints(directory), before);
    }
    // The same data file again, or a pair, is its own description's: no refusal.
    const ScratchDirectory directory;
    ASSERT_TRUE(tool_test::Succeeded(RunTool(With(kOneSecond, {"--file", "k.dat"}), directory)));
    EXPECT_TRUE(tool_test::Succeeded(RunTool(With(kOneSecond, {"--file", "k.dat"}), directory)));
    ASSERT_TRUE(tool_test::Succeeded(RunTool(With(kOneSecond, {"--file", "p.sigmf-data"}), directory)));
    EXPECT_TRUE(tool_test::Succeeded(RunTool(With(kOneSecond, {"--file", "p.sigmf-data"}), directory)));
}

// The data and the description reach the disk before the summary calls the run complete: in the
// system calls the tool makes (strace -y names each descriptor's file), the data file's fdatasync, the
// description's fsync, its rename into place and its directory's fsync all come before the summary is
// written, in both modes.
TEST(RecordingSafety, TheRecordingIsOnTheDiskBeforeTheSummary) {
    const char kStrace[] = "/usr/bin/strace";
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "no " << kStrace;
    for (const bool callback : {true, false}) {
        SCOPED_TRACE(callback ? "callback" : "--no-callback");
        const ScratchDirectory directory;
        RunConditions traced;
        traced.program = kStrace;
        // LeakSanitizer cannot run under ptrace; the rest of a sanitizer build's checks still do.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        traced.environment = {std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                              ":detect_leaks=0"};
        const ToolRun run =
            RunTool(With({"-f", "-y", "-o", "trace.txt", "-e",
                          "trace=fdatasync,fsync,rename,renameat,renameat2,write", VORN_ACQUIRE_PATH},
                         InMode(With(kOneSecond, {"--file", "run.dat"}), callback)),
                    directory, traced);
        ASSERT_TRUE(tool_test::Succeeded(run)) << run.err;
        const std::vector<std::string> calls = tool_test::LinesOf(ReadFile(directory.File("trace.txt")));
        const std::string data = directory.File("run.dat") + ">";
        const auto last = [&](const std::function<bool(const std::string&)>& match) {
            std::size_t found = calls.size();
            for (std::size_t i = 0; i < calls.size(); ++i)
                if (match(calls[i])) found = i;
            return found;
        };
        const auto has = [](const std::string& call, const std::string& a, const std::string& b) {
            return call.find(a) != std::string::npos && call.find(b) != std::string::npos;
        };
        const std::size_t summary =
            last([&](const std::string& c) { return has(c, "write(", "Run summary"); });
        const std::size_t dataSynced = last([&](const std::string& c) { return has(c, "fdatasync(", data); });
        const std::size_t metaSynced = last([&](const std::string& c) {
            return has(c, "fsync(", "/.run.sigmf-meta.") && has(c, ".tmp>", "");
        });
        // The tool names the description as --file is given: here beside it in the working directory.
        const std::size_t renamed =
            last([&](const std::string& c) { return has(c, "rename", ".tmp\", \"run.sigmf-meta\")"); });
        const std::size_t directorySynced =
            last([&](const std::string& c) { return has(c, "fsync(", "<" + directory.Path() + ">"); });
        ASSERT_LT(summary, calls.size()) << "no summary written";
        ASSERT_LT(renamed, calls.size()) << "no description renamed into place";
        EXPECT_LT(dataSynced, summary);
        EXPECT_LT(metaSynced, renamed);
        EXPECT_LT(renamed, directorySynced);
        EXPECT_LT(directorySynced, summary) << ReadFile(directory.File("trace.txt"));
        EXPECT_LT(dataSynced, renamed) << "the description that calls the data complete follows them";
    }
}

// A file system that fills during the run (a tmpfs of 1 MiB in a mount namespace of the test's own, for
// 2 MB of data): the run says writing failed, and the earlier recording is kept whole beside it with the
// command that restores it.
TEST(RecordingSafety, AFileSystemThatFillsKeepsTheEarlierRecording) {
    const ScratchDirectory directory;
    fs::create_directory(directory.File("disk"));
    fs::create_directory(directory.File("after"));
    // The mount goes with the namespace, so what is on it is copied out before the end.
    const std::string script =
        "mount -t tmpfs -o size=1m vorn-full disk || exit 77\n"
        "cd disk && printf '%s' \"$2\" > run.dat || exit 78\n"
        "\"$1\" --sample-rate 1M --channels 1 --length 1 --file run.dat\n"
        "code=$?\n"
        "cp -a . ../after/ && exit $code\n";
    RunConditions inNamespace;
    inNamespace.program = "/usr/bin/unshare";
    const ToolRun run = RunTool(
        {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh", VORN_ACQUIRE_PATH, kEarlierData},
        directory, inNamespace);
    if (run.exitCode == 77) GTEST_SKIP() << "no mount namespace with a tmpfs here: " << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("vorn-acquire: writing run.dat failed: the file is cut short after "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("earlier:  the earlier file (21 bytes) is kept as " + Aside("run.dat") +
                           ", since this recording is not whole; to restore it: mv -- '" + Aside("run.dat") +
                           "' 'run.dat'"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFile(directory.File("after/" + Aside("run.dat"))), kEarlierData);
    EXPECT_GT(FileSize(directory.File("after/run.dat")), 0);
    EXPECT_LT(FileSize(directory.File("after/run.dat")), kOneSecondBytes);
}

}  // namespace
