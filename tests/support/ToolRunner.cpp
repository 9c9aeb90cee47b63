// SPDX-License-Identifier: Apache-2.0
#include "ToolRunner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tool_test {
namespace {

// Where the runner keeps the tool's standard output and standard error, in its scratch directory.
const char kOutName[] = "tool.stdout";
// DataFilesIn leaves both names out of its result.
const char kErrName[] = "tool.stderr";

}  // namespace

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-acquire-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ToolEnvironment(const RunConditions& conditions) {
    // The conditions' entries replace this process's of the same name.
    const auto overridden = [&conditions](const std::string& entry) {
        if (entry.rfind("RMID_SIM_FAST=", 0) == 0) return true;
        for (const std::string& own : conditions.environment) {
            if (entry.compare(0, entry.find('=') + 1, own, 0, own.find('=') + 1) == 0) return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!overridden(*entry)) environment.emplace_back(*entry);
    }
    if (!conditions.realTime) environment.emplace_back("RMID_SIM_FAST=1");
    environment.insert(environment.end(), conditions.environment.begin(), conditions.environment.end());
    return environment;
}

ToolProcess::ToolProcess(const std::vector<std::string>& args, const ScratchDirectory& directory,
                         const RunConditions& conditions)
    : outPath_(directory.File(kOutName)), errPath_(directory.File(kErrName)) {
    std::vector<std::string> argvStrings{conditions.program.empty() ? VORN_ACQUIRE_PATH : conditions.program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvStrings) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = ToolEnvironment(conditions);
    std::vector<char*> envp;
    for (std::string& entry : envStrings) envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    const std::int64_t fileSizeLimit = conditions.fileSizeLimit;
    const std::int64_t addressSpaceLimit = conditions.addressSpaceLimit;
    const std::vector<int> closed = conditions.closedStreams;
    const std::string outPath = conditions.standardOutput.empty() ? outPath_ : conditions.standardOutput;
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(directory.Path().c_str()) != 0) {
            _exit(127);
        }
        if (fileSizeLimit >= 0) {
            // A write past the limit then fails with EFBIG instead of raising SIGXFSZ.
            const rlim_t limit = static_cast<rlim_t>(fileSizeLimit);
            const struct rlimit size = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &size) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) _exit(127);
        }
        if (addressSpaceLimit >= 0) {
            const rlim_t limit = static_cast<rlim_t>(addressSpaceLimit);
            const struct rlimit space = {limit, limit};
            if (setrlimit(RLIMIT_AS, &space) != 0) _exit(127);
        }
        // Also the runner's own descriptors of the output files, so that the numbers are free.
        for (const int stream : closed) {
            close(stream);
            if (stream == 1) close(out);
            if (stream == 2) close(err);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

// Call it before Wait: once the child has been reaped, its process id may belong to another
// process.
void ToolProcess::Signal(int number) const { kill(pid_, number); }

// Call it once for each process, since it reaps the child.
ToolRun ToolProcess::Wait() {
    ToolRun run;
    int status = 0;
    // A signal arriving in this process can interrupt waitpid, so it is tried again.
    while (waitpid(pid_, &status, 0) < 0) {
    }
    // Follows the shell's convention: a tool ended by SIGKILL, signal 9, gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(outPath_);
    run.err = ReadFile(errPath_);
    return run;
}

std::string WithoutRateVerdict(const std::string& err) {
    // The rate is judged last, once nothing else is wrong, and reported on the last line.
    static const std::string kStart = "vorn-acquire: the card delivered ";
    static const std::string kEnd = ": slower than real time\n";
    // The search starts before the final newline. For "a\nb\n", of size 4, it starts at index 2,
    // finds the newline at 1 and gives 2, where "b\n" begins. With a single line nothing is found,
    // and npos + 1 wraps to 0.
    const std::size_t lastLine = err.empty() ? 0 : err.rfind('\n', err.size() - 2) + 1;
    const std::string last = err.substr(lastLine);
    // The size test keeps the two fixed parts from overlapping and requires some text between
    // them.
    const bool isVerdict = last.size() > kStart.size() + kEnd.size() &&
                           last.compare(0, kStart.size(), kStart) == 0 &&
                           last.compare(last.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
    return isVerdict ? err.substr(0, lastLine) : err;
}

bool Succeeded(const ToolRun& run) {
    // The two strings differ only if a verdict line was removed, so exit status 1 for another
    // reason still counts as failure.
    return run.exitCode == 0 || (run.exitCode == 1 && WithoutRateVerdict(run.err) != run.err);
}

ToolRun RunTool(const std::vector<std::string>& args, const ScratchDirectory& directory,
                const RunConditions& conditions) {
    return ToolProcess(args, directory, conditions).Wait();
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // The newline at the end adds no empty line, but empty lines in between are kept: "a\n\nb\n"
    // gives three.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

CardEndLine FindCardEndLine(const std::string& out) {
    CardEndLine end;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t ended = line.find("acquisition ended, ");
        if (ended == std::string::npos) continue;
        ++end.count;
        // Starts after the reason's colon: from "acquisition ended, stopped: 12 blocks, 768 bytes,
        // 0 lost" it reads 12, 768 and 0, with `word` taking "blocks," and "bytes,".
        std::istringstream counts(line.substr(line.find(": ", ended) + 2));
        std::string word;
        counts >> end.blocks >> word >> end.bytes >> word >> end.lost;
    }
    return end;
}

// A file that cannot be opened reads as empty; FileSize tells a missing file from an empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content can be read back
    // at once.
    std::ofstream(path, std::ios::binary) << content;
}

std::int64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// Lists subdirectories by name as well, but does not look inside them.
std::set<std::string> DataFilesIn(const ScratchDirectory& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.Path()))
        names.insert(entry.path().filename().string());
    names.erase(kOutName);
    names.erase(kErrName);
    return names;
}

}  // namespace tool_test
