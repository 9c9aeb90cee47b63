// SPDX-License-Identifier: Apache-2.0
// Runs the built vorn-acquire in a scratch directory and collects what it did.
#ifndef VORN_ACQUIRE_TESTS_TOOL_RUNNER_H
#define VORN_ACQUIRE_TESTS_TOOL_RUNNER_H

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tool_test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A fresh directory, removed with everything in it at the end.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// What the tool runs under besides its arguments.
struct RunConditions {
    bool realTime = false;                 // otherwise the simulated card runs fast
    std::vector<std::string> environment;  // extra NAME=value entries, in place of this process's
    std::int64_t fileSizeLimit = -1;       // bytes any file may grow to, as on a full disk
    std::string program;                   // another copy of the tool; empty: the built one
    std::string standardOutput;            // a path (a FIFO, say) for standard output; empty: a file
    std::vector<int> closedStreams;        // standard descriptors (0, 1, 2) the tool starts without
    std::int64_t addressSpaceLimit = -1;   // bytes of address space the tool may have, as `ulimit -v`
};

// This process's environment with the conditions' entries, for the tool.
std::vector<std::string> ToolEnvironment(const RunConditions& conditions);

class ToolProcess {
public:
    // Starts the tool in `directory`.
    ToolProcess(const std::vector<std::string>& args, const ScratchDirectory& directory,
                const RunConditions& conditions = {});
    void Signal(int number) const;
    ToolRun Wait();

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

// The data file the tool records to without --file: a SigMF pair's data file when it streams, the
// driver's own .dat with --no-callback.
inline const char* DefaultDataFile(bool callback) {
    return callback ? "acquisition.sigmf-data" : "acquisition.dat";
}

// The tool's arguments `args` followed by `more`.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more);

// Whether the run did what it was asked: exit status 0, or 1 with the card's rate as the only problem
// the tool found. How fast the simulated card delivers is the machine's (two busy cores or a sanitizer
// take it below the rate the tool expects); what a test checks of the data still applies, and the rates
// are the benchmarks' to judge.
bool Succeeded(const ToolRun& run);
// The tool's standard error `err` without its last line where that is the verdict on the card's rate.
std::string WithoutRateVerdict(const std::string& err);

// Runs the tool to its end.
ToolRun RunTool(const std::vector<std::string>& args, const ScratchDirectory& directory,
                const RunConditions& conditions = {});

std::vector<std::string> LinesOf(const std::string& text);

// The simulated card's end line in the tool's output,
// "... acquisition ended, <reason>: <blocks> blocks, <bytes> bytes, <lost> lost...".
struct CardEndLine {
    int count = 0;  // end lines found; the figures are the last one's
    std::int64_t blocks = -1;
    std::int64_t bytes = -1;
    std::int64_t lost = -1;
};
CardEndLine FindCardEndLine(const std::string& out);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// -1 when there is no such file.
std::int64_t FileSize(const std::string& path);
// The names in the directory, leaving out the runner's own files (the tool's captured output).
std::set<std::string> DataFilesIn(const ScratchDirectory& directory);

}  // namespace tool_test

#endif
