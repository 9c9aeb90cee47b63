// SPDX-License-Identifier: Apache-2.0
// Recording at the speed of the destination. In one run, on the same destination (/dev/shm, and a file
// in the build's directory on its disk) and with the same bytes (4 GB: raw samples of 4 channels at
// 500e6 samples/s, and DDC output of 4 channels at decimation 4), it measures:
//   Reference      one thread writing 16 MiB from a touched, page-aligned buffer, with O_DIRECT where
//                  the file system takes it: the destination's limit for one writer; also its longest
//                  single write, the stall a ring in front of the destination has to ride out;
//   ReferenceTable the same writer, its 12 MiB writes taken in turn from a table like the simulated
//                  card's: 256 KiB of memory mapped again and again, which the cache serves, so that
//                  it writes from the same kind of source as the card's blocks;
//   Dd, Fio        `dd oflag=direct` and fio (psync, direct) writing the same bytes in 16 MiB: the
//                  references of other programs;
//   Tool           vorn-acquire with the simulated card in fast mode (RMID_SIM_FAST=1);
//   ToolNoCallback the same with --no-callback: the card records its own file;
//   ToolSha512     the same as Tool with --sha512;
//   ToolSetUp      the same stopped 20 ms after Start: what a run costs besides its data (the plug-in,
//                  the settings, the ring's memory set up and given back);
//   CardRecording  the simulated card recording the file itself (capture mode 1, the --no-callback
//                  path), driven directly.
// Each as bytes per second of wall time (the tool's from its start to its exit, set-up included) and CPU
// seconds per GB (the process's, or this one's for Reference and CardRecording), the tool's against the
// references' in the comparison table. RealTime/<destination> finds the
// highest rate of the list that vorn-acquire records in real time with no loss for 10 s, with its
// default ring of 1 s; on /dev/shm, which holds what fits in memory, for as long as 6 GB take, with a
// ring of a tenth of that time, so that the ring hides no more of a slow writer than in 10 s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Comparison.h"
#include "Environment.h"
#include "RMidDriver.h"
#include "SimSettings.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBytes = 4e9;
constexpr std::size_t kReferenceWrite = std::size_t{16} << 20;
constexpr std::size_t kReferenceBuffer = std::size_t{256} << 20;
// dd and fio write whole 16 MiB blocks: as many as fit into the 4 GB.
constexpr int kProgramWrites = static_cast<int>(kBytes / static_cast<double>(kReferenceWrite));
constexpr double kProgramBytes = static_cast<double>(kProgramWrites) * static_cast<double>(kReferenceWrite);

struct Destination {
    const char* name;
    std::string directory;
};

const Destination kDestinations[] = {{"shm", "/dev/shm"}, {"disk", RECORDING_BENCH_DISK_DIRECTORY}};

// Both deliver 4 GB.
struct Layout {
    const char* name;
    double sampleRate;
    int ddcFactor;
    int seconds;
};

const Layout kLayouts[] = {{"raw", 500e6, 0, 1}, {"ddc4", 500e6, 4, 2}};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

void Report(benchmark::State& state, double seconds, double cpuSeconds, double bytes = kBytes) {
    state.SetIterationTime(seconds);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["GBps"] = bytes / seconds / 1e9;
    state.counters["CPU_s_per_GB"] = cpuSeconds / (bytes / 1e9);
}

// One thread, large aligned writes from memory touched beforehand, through O_DIRECT where it is taken.
void Reference(benchmark::State& state, const Destination& destination) {
    void* memory = mmap(nullptr, kReferenceBuffer, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) return state.SkipWithError("no memory");
    std::memset(memory, 0x5A, kReferenceBuffer);
    const auto* buffer = static_cast<const unsigned char*>(memory);
    const std::string path = destination.directory + "/recording-bench-reference.dat";
    bool direct = false;
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0644);
        direct = fd >= 0;
        if (!direct) fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return state.SkipWithError("cannot create the file");
        bool ok = true;
        double written = 0.0;
        double longestWrite = 0.0;
        for (std::size_t offset = 0; ok && written < kBytes;
             offset = (offset + kReferenceWrite) % kReferenceBuffer) {
            const Clock::time_point before = Clock::now();
            ok = write(fd, buffer + offset, kReferenceWrite) == static_cast<ssize_t>(kReferenceWrite);
            longestWrite = std::max(longestWrite, SecondsSince(before));
            written += static_cast<double>(kReferenceWrite);
        }
        ok = close(fd) == 0 && ok;
        const double seconds = SecondsSince(start);
        unlink(path.c_str());
        if (!ok) return state.SkipWithError("a write failed");
        Report(state, seconds, ProcessCpuSeconds() - cpu, written);
        // The writer's longest stall: what a ring in front of this destination has to ride out.
        state.counters["longest_write_ms"] = 1e3 * longestWrite;
    }
    state.SetLabel(direct ? "O_DIRECT" : "page cache");
    munmap(memory, kReferenceBuffer);
}

// A table of `repeats` periods of kTablePeriod bytes, the period's memory mapped again after itself as
// the simulated card maps its signal table (sim/SignalMemory.h); null when the system cannot.
constexpr std::size_t kTablePeriod = std::size_t{256} << 10;
constexpr std::size_t kCardBlock = 0xC00000;

unsigned char* MapTable(std::size_t repeats) {
    const int fd = static_cast<int>(syscall(SYS_memfd_create, "recording-bench-table", 0));
    if (fd < 0) return nullptr;
    void* base = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(kTablePeriod)) == 0)
        base = mmap(nullptr, repeats * kTablePeriod, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bool mapped = base != MAP_FAILED;
    for (std::size_t i = 0; mapped && i < repeats; ++i) {
        mapped = mmap(static_cast<unsigned char*>(base) + i * kTablePeriod, kTablePeriod,
                      PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
    }
    close(fd);
    if (!mapped) {
        if (base != MAP_FAILED) munmap(base, repeats * kTablePeriod);
        return nullptr;
    }
    std::memset(base, 0x5A, kTablePeriod);
    return static_cast<unsigned char*>(base);
}

// One thread writing the card's 12 MiB blocks, each from the table's next place, through O_DIRECT
// where it is taken.
void ReferenceTable(benchmark::State& state, const Destination& destination) {
    // Every block starts at a period within the first one and runs on through the repetitions.
    const std::size_t repeats = kCardBlock / kTablePeriod + 1;
    unsigned char* table = MapTable(repeats);
    if (table == nullptr) return state.SkipWithError("no table can be mapped");
    const std::string path = destination.directory + "/recording-bench-reference.dat";
    bool direct = false;
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0644);
        direct = fd >= 0;
        if (!direct) fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return state.SkipWithError("cannot create the file");
        bool ok = true;
        double written = 0.0;
        for (std::size_t offset = 0; ok && written < kBytes; offset = (offset + kCardBlock) % kTablePeriod) {
            ok = write(fd, table + offset, kCardBlock) == static_cast<ssize_t>(kCardBlock);
            written += static_cast<double>(kCardBlock);
        }
        ok = close(fd) == 0 && ok;
        const double seconds = SecondsSince(start);
        unlink(path.c_str());
        if (!ok) return state.SkipWithError("a write failed");
        Report(state, seconds, ProcessCpuSeconds() - cpu, written);
    }
    state.SetLabel(direct ? "O_DIRECT" : "page cache");
    munmap(table, repeats * kTablePeriod);
}

struct ToolOutcome {
    int exitCode = -1;
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    std::string output;  // standard output and standard error
};

// Runs a program to its end, its output in a file beside the data; `fast` puts the simulated card into
// fast mode.
ToolOutcome RunProgram(std::vector<std::string> argStrings, const std::string& directory, bool fast) {
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "RMID_SIM_FAST=", 14) != 0) envStrings.emplace_back(*entry);
    }
    if (fast) envStrings.emplace_back("RMID_SIM_FAST=1");
    std::vector<char*> envp;
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string log = directory + "/recording-bench-program.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ToolOutcome outcome;
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    outcome.seconds = SecondsSince(start);
    outcome.cpuSeconds = CpuSeconds(usage);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    unlink(log.c_str());
    return outcome;
}

ToolOutcome RunTool(const std::vector<std::string>& args, const std::string& directory, bool fast) {
    std::vector<std::string> argv{VORN_ACQUIRE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, directory, fast);
}

enum class Program { kDd, kFio };

// dd or fio writing kProgramBytes in 16 MiB writes past the page cache, as a user would measure the
// destination.
void OtherProgram(benchmark::State& state, const Destination& destination, Program program) {
    const std::string path = destination.directory + "/recording-bench-program.dat";
    const std::string writes = std::to_string(kProgramWrites);
    const std::vector<std::string> argv =
        program == Program::kDd
            ? std::vector<std::string>{"dd",     "if=/dev/zero",    "of=" + path,
                                       "bs=16M", "count=" + writes, "oflag=direct"}
            : std::vector<std::string>{"fio",
                                       "--name=recording",
                                       "--filename=" + path,
                                       "--rw=write",
                                       "--bs=16M",
                                       "--size=" + std::to_string(kProgramWrites * kReferenceWrite),
                                       "--direct=1",
                                       "--ioengine=psync",
                                       "--output=/dev/null"};
    for (auto _ : state) {
        ToolOutcome outcome = RunProgram(argv, destination.directory, false);
        unlink(path.c_str());
        if (outcome.exitCode != 0)
            return state.SkipWithError((argv[0] + " failed:\n" + outcome.output).c_str());
        Report(state, outcome.seconds, outcome.cpuSeconds, kProgramBytes);
    }
}

std::vector<std::string> ToolArgs(const Layout& layout, const std::string& file) {
    std::vector<std::string> args = {"--sample-rate", std::to_string(layout.sampleRate), "--channels", "4",
                                     "--length",      std::to_string(layout.seconds),    "--file",     file};
    if (layout.ddcFactor != 0) {
        args.insert(args.end(), {"--ddc-factor", std::to_string(layout.ddcFactor), "--ddc-freq",
                                 std::to_string(layout.sampleRate / 8)});
    }
    return args;
}

std::uintmax_t FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<std::uintmax_t>(file.tellg()) : 0;
}

void RemoveRecording(const std::string& stem) {
    unlink((stem + ".dat").c_str());
    unlink((stem + ".sigmf-meta").c_str());
}

enum class ToolRun { kWhole, kNoCallback, kSha512, kSetUp };

void Tool(benchmark::State& state, const Destination& destination, const Layout& layout, ToolRun run) {
    const std::string stem = destination.directory + "/recording-bench-tool";
    std::vector<std::string> args = ToolArgs(layout, stem + ".dat");
    if (run == ToolRun::kSha512) args.push_back("--sha512");
    if (run == ToolRun::kNoCallback) args.push_back("--no-callback");
    if (run == ToolRun::kSetUp) args.insert(args.end(), {"--duration", "0.02"});
    for (auto _ : state) {
        const ToolOutcome outcome = RunTool(args, destination.directory, true);
        const std::uintmax_t fileBytes = FileBytes(stem + ".dat");
        RemoveRecording(stem);
        // Stopped early, the run is short of its data on purpose. Without a callback the card's file is
        // judged, not the tool's verdict on the card's rate.
        const bool complete =
            run == ToolRun::kNoCallback ? static_cast<double>(fileBytes) == kBytes : outcome.exitCode == 0;
        if (!complete && run != ToolRun::kSetUp)
            return state.SkipWithError(("vorn-acquire failed:\n" + outcome.output).c_str());
        if (run == ToolRun::kSetUp) {
            state.SetIterationTime(outcome.seconds);
            state.counters["CPU_s"] = outcome.cpuSeconds;
        } else {
            Report(state, outcome.seconds, outcome.cpuSeconds);
        }
    }
}

// The simulated card's own recording, through the driver's calls alone.
std::mutex g_endMutex;
std::condition_variable g_endSignal;
bool g_ended = false;

void WatchLog(int, const char* text) {
    if (std::strstr(text, "acquisition ended") == nullptr) return;
    std::lock_guard<std::mutex> lock(g_endMutex);
    g_ended = true;
    g_endSignal.notify_all();
}

void CardRecording(benchmark::State& state, const Destination& destination, const Layout& layout) {
    SetEnvironment("RMID_SIM_FAST", "1");
    RMidInstallDriver("127.0.0.1", 9090, 1000, WatchLog);
    void* device = RMidCreateDevice(0x7029, 0);
    const std::string stem = destination.directory + "/recording-bench-card";
    unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
    bench::AddSimSettings(block, layout.sampleRate, 0xF, layout.ddcFactor, layout.seconds, stem.c_str());
    RMidWriteParams(device, block);
    RMidSetADCardFetchDataCallback(device, 0, nullptr, 20, 0xC00000);
    for (auto _ : state) {
        g_ended = false;
        const double cpu = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        RMidStartADCard(device, 0);
        {
            std::unique_lock<std::mutex> lock(g_endMutex);
            g_endSignal.wait(lock, [] { return g_ended; });
        }
        RMidStopADCard(device);
        const double seconds = SecondsSince(start);
        // Before the file goes: freeing its pages in tmpfs is no part of recording it.
        const double cpuSeconds = ProcessCpuSeconds() - cpu;
        const auto bytes = static_cast<double>(FileBytes(stem + ".dat"));
        RemoveRecording(stem);
        if (bytes != kBytes) return state.SkipWithError("the card's file is short: it lost blocks");
        Report(state, seconds, cpuSeconds);
    }
    UnsetEnvironment("RMID_SIM_FAST");
}

// Raw samples of 4 channels: the rates tried, highest first (4 GB/s down to 0.5 GB/s).
const double kRealTimeRates[] = {500e6, 375e6, 312.5e6, 250e6, 187.5e6, 125e6, 62.5e6};

void RealTime(benchmark::State& state, const Destination& destination, double largestFile) {
    const std::string file = destination.directory + "/recording-bench-realtime.dat";
    for (auto _ : state) {
        double lossless = 0.0;
        int seconds = 0;
        for (const double rate : kRealTimeRates) {
            const double bytesPerSecond = rate * 8;
            seconds = std::min(10, static_cast<int>(largestFile / bytesPerSecond));
            const Layout layout{"raw", rate, 0, seconds};
            std::vector<std::string> args = ToolArgs(layout, file);
            args.insert(args.end(), {"--buffer", std::to_string(seconds / 10.0)});
            const ToolOutcome outcome = RunTool(args, destination.directory, false);
            RemoveRecording(file.substr(0, file.size() - 4));
            if (outcome.exitCode == 0) {
                lossless = bytesPerSecond;
                break;
            }
        }
        state.SetIterationTime(1.0);
        state.counters["lossless_GBps"] = lossless / 1e9;
        state.counters["seconds"] = seconds;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Destination& destination : kDestinations) {
        for (const Layout& layout : kLayouts) {
            const std::string suffix = std::string("/") + destination.name + "/" + layout.name;
            const auto configure = [](benchmark::internal::Benchmark* b) {
                b->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
            };
            configure(benchmark::RegisterBenchmark(("Reference" + suffix).c_str(), Reference, destination));
            configure(benchmark::RegisterBenchmark(("ReferenceTable" + suffix).c_str(), ReferenceTable,
                                                   destination));
            configure(benchmark::RegisterBenchmark(("Dd" + suffix).c_str(), OtherProgram, destination,
                                                   Program::kDd));
            configure(benchmark::RegisterBenchmark(("Fio" + suffix).c_str(), OtherProgram, destination,
                                                   Program::kFio));
            configure(benchmark::RegisterBenchmark(("Tool" + suffix).c_str(), Tool, destination, layout,
                                                   ToolRun::kWhole));
            configure(benchmark::RegisterBenchmark(("ToolNoCallback" + suffix).c_str(), Tool, destination,
                                                   layout, ToolRun::kNoCallback));
            configure(benchmark::RegisterBenchmark(("ToolSha512" + suffix).c_str(), Tool, destination, layout,
                                                   ToolRun::kSha512));
            configure(benchmark::RegisterBenchmark(("ToolSetUp" + suffix).c_str(), Tool, destination, layout,
                                                   ToolRun::kSetUp));
            configure(benchmark::RegisterBenchmark(("CardRecording" + suffix).c_str(), CardRecording,
                                                   destination, layout));
        }
    }
    benchmark::RegisterBenchmark("RealTime/shm", RealTime, kDestinations[0], 6e9)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("RealTime/disk", RealTime, kDestinations[1], 40e9)
        ->UseManualTime()
        ->Iterations(1);
    for (const char* subject : {"Tool/", "ToolNoCallback/"}) {
        for (const char* reference : {"Dd/", "Fio/", "Reference/", "ReferenceTable/"}) {
            bench::Compare(subject, reference, bench::Figure::kBytesPerSecond);
            bench::Compare(subject, reference, bench::Figure::kCounter, "CPU_s_per_GB");
        }
    }
    bench::Compare("ToolSha512/", "Reference/", bench::Figure::kBytesPerSecond);
    bench::Compare("CardRecording/", "Reference/", bench::Figure::kBytesPerSecond);
    bench::Compare("CardRecording/", "Dd/", bench::Figure::kBytesPerSecond);
    bench::Compare("CardRecording/", "Dd/", bench::Figure::kCounter, "CPU_s_per_GB");
    return bench::RunAndCompare(argc, argv, {"--benchmark_enable_random_interleaving=true"});
}
