// SPDX-License-Identifier: Apache-2.0
// The built library on the simulated card, as a host uses it: streaming
// throughput to a host that reads every byte, through the plug-in against the
// card calling the same host callback directly, beside the machine's own
// memory-read bandwidth; the card's share of a core in real time; and the
// cost of SetPara, Start and Stop against the bare driver calls they make.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Comparison.h"
#include "QuietStdout.h"
#include "RMidDriver.h"
#include "VornCarder.h"

namespace {

constexpr int kDeviceType = 0x7029;
constexpr int kRegisteredBuffers = 20;
constexpr int kRegisteredBytes = 0xC00000;  // what the plug-in registers
constexpr int kSmallBlock = 65536;
constexpr int kChannels = 4;  // raw int16 samples: 8 bytes per frame
constexpr int kFrameBytes = 2 * kChannels;
constexpr std::size_t kPeriodFrames = 65536;  // the raw signal repeats after this many frames
constexpr double kFramesAt1GBps = 125e6;
constexpr int kBlockAt1GBps = 10000000;  // 10 ms of it

// The card delivers 10 ms of data per block, at most the registered size:
// the sample rate that gives blocks of `blockBytes`.
double SampleRateForBlocks(int blockBytes) {
    if (blockBytes >= kRegisteredBytes) return 500e6;
    return static_cast<double>(blockBytes / kFrameBytes) * 100.0 + 50.0;
}

std::uint64_t Checksum(const unsigned char* data, std::size_t size) {
    std::uint64_t sums[4] = {};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, data + i + 8 * lane, sizeof word);
            sums[lane] += word;
        }
    }
    for (; i < size; ++i) sums[0] += data[i];
    return sums[0] + sums[1] + sums[2] + sums[3];
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Watches the stream on the card's delivery thread: the host callbacks
// report each block here, and every `batchBytes` it notes the time and the
// delivery thread's CPU time, so that figures are taken where the data arrive.
class StreamMeter {
public:
    struct Mark {
        std::chrono::steady_clock::time_point time;
        double cpuSeconds;
        std::uint64_t bytes;
    };

    // Only while no acquisition runs.
    void Reset(std::uint64_t batchBytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        batchBytes_ = batchBytes;
        nextMark_ = batchBytes;
        bytes_ = 0;
        blocks_ = 0;
        lastSequence_ = -1;
        blockSize_ = 0;
        marks_.clear();
    }

    // On the delivery thread, once per block.
    void OnBlock(int sequence, int size) {
        bytes_ += static_cast<std::uint64_t>(size);
        ++blocks_;
        lastSequence_ = sequence;
        blockSize_ = size;
        if (bytes_ < nextMark_) return;
        nextMark_ += batchBytes_;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            marks_.push_back({std::chrono::steady_clock::now(), ThreadCpuSeconds(), bytes_});
        }
        changed_.notify_one();
    }

    // Waits for mark number `index` (from 0).
    Mark WaitForMark(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return marks_.size() > index; });
        return marks_[index];
    }

    // The latest mark; there is one once WaitForMark(0) has returned.
    Mark LatestMark() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return marks_.back();
    }

    // Blocks skipped by the card, from the gaps in their sequence numbers;
    // read only while the card is stopped.
    std::int64_t LostBlocks() const { return lastSequence_ + 1 - static_cast<std::int64_t>(blocks_); }
    int BlockSize() const { return blockSize_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Mark> marks_;
    std::uint64_t batchBytes_ = 0;
    // Delivery thread only while streaming.
    std::uint64_t nextMark_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t blocks_ = 0;
    std::int64_t lastSequence_ = -1;
    int blockSize_ = 0;
};

StreamMeter g_meter;
std::uint64_t g_checksum = 0;  // delivery thread only

// The host's callbacks.
void ReadEveryByte(int sequence, const unsigned char* data, int size) {
    g_checksum += Checksum(data, static_cast<std::size_t>(size));
    g_meter.OnBlock(sequence, size);
}

void OnlyCount(int sequence, const unsigned char* /*data*/, int size) { g_meter.OnBlock(sequence, size); }

// The card calling the host's callback with no plug-in between.
DataCallback g_directCallback = nullptr;
void DirectFetch(void* /*device*/, int /*tag*/, int sequence, const unsigned char* data, int size) {
    g_directCallback(sequence, data, size);
}

// The data function registered last, noted on its way to the card, and the
// one the plug-in registered.
RMidFetchDataFunc g_lastRegistered = nullptr;
RMidFetchDataFunc g_pluginFetch = nullptr;

// Both paths in turns within one acquisition, so that whatever the machine
// does meanwhile falls on both alike: a turn is one period of the signal
// (every slice of it once), on the plug-in's data function, then one straight
// to the host's callback; each hand-over is timed on the delivery thread.
struct TimeOnPath {
    std::chrono::steady_clock::duration time{};
    std::uint64_t bytes = 0;
};
TimeOnPath g_onPath[2];  // plug-in, direct; delivery thread only while streaming
int g_blocksPerTurn = 1;

void AlternateFetch(void* device, int tag, int sequence, const unsigned char* data, int size) {
    const int direct = (sequence / g_blocksPerTurn) & 1;
    const auto begin = std::chrono::steady_clock::now();
    if (direct != 0) {
        g_directCallback(sequence, data, size);
    } else {
        g_pluginFetch(device, tag, sequence, data, size);
    }
    g_onPath[direct].time += std::chrono::steady_clock::now() - begin;
    g_onPath[direct].bytes += static_cast<std::uint64_t>(size);
}

enum class Path { kPlugin, kDirect, kAlternating };

void ReportAlternation(benchmark::State& state) {
    double bytesPerSecond[2];
    for (int path = 0; path < 2; ++path) {
        bytesPerSecond[path] = static_cast<double>(g_onPath[path].bytes) /
                               std::chrono::duration<double>(g_onPath[path].time).count();
    }
    state.counters["plugin_GBps"] = bytesPerSecond[0] / 1e9;
    state.counters["direct_GBps"] = bytesPerSecond[1] / 1e9;
    state.counters["ratio"] = bytesPerSecond[0] / bytesPerSecond[1];
}

// Sets the process-wide card for a four-channel raw stream to `callback`, on
// the chosen path, and the card's pacing; answers the device handle (the
// card gives it to any caller), or null when the card refused the settings.
void* PrepareStream(double sampleRate, DataCallback callback, Path path, bool fast) {
    setenv("RMID_SIM_FAST", fast ? "1" : "0", 1);
    CardInterface* card = CreateCarder();
    card->OpenCard();
    if (card->SetPara(0, 0, 0.0, sampleRate, 0, kChannels, 0, "bench.dat", callback) != 0) return nullptr;
    g_pluginFetch = g_lastRegistered;
    void* device = RMidCreateDevice(kDeviceType, 0);
    g_directCallback = callback;
    if (path != Path::kPlugin) {
        RMidSetADCardFetchDataCallback(device, 0, path == Path::kDirect ? DirectFetch : AlternateFetch,
                                       kRegisteredBuffers, kRegisteredBytes);
    }
    return device;
}

// Starts the prepared stream and waits for its first mark; false (with the
// benchmark skipped) when the card did not start.
bool StartStream(benchmark::State& state, void* device) {
    if (device == nullptr) {
        state.SkipWithError("the card refused the settings");
        return false;
    }
    if (!CreateCarder()->Start()) {
        state.SkipWithError("the card did not start");
        return false;
    }
    return true;
}

// After the stream has been stopped: skips the benchmark unless every block
// had the expected size.
void CheckBlocks(benchmark::State& state, int blockBytes) {
    if (g_meter.BlockSize() != blockBytes) {
        state.SkipWithError(("blocks of " + std::to_string(g_meter.BlockSize()) + " bytes").c_str());
    }
}

constexpr std::uint64_t kBatchBytes = 256ull << 20;

// As fast as the host takes the blocks; each iteration is one batch of
// blocks, timed on the delivery thread.
void StreamAsFastAsPossible(benchmark::State& state, Path path) {
    const auto blockBytes = static_cast<int>(state.range(0));
    const bench::QuietStdout quiet;
    g_meter.Reset(kBatchBytes);
    g_onPath[0] = g_onPath[1] = TimeOnPath{};
    g_blocksPerTurn = std::max(1, static_cast<int>(kPeriodFrames) * kFrameBytes / blockBytes);
    void* device = PrepareStream(SampleRateForBlocks(blockBytes), ReadEveryByte, path, true);
    if (!StartStream(state, device)) return;
    std::size_t mark = 0;
    StreamMeter::Mark last = g_meter.WaitForMark(mark++);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const StreamMeter::Mark next = g_meter.WaitForMark(mark++);
        state.SetIterationTime(std::chrono::duration<double>(next.time - last.time).count());
        bytes += next.bytes - last.bytes;
        last = next;
    }
    CreateCarder()->Stop();
    CheckBlocks(state, blockBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    if (path == Path::kAlternating) ReportAlternation(state);
}

void BM_PipelinePlugin(benchmark::State& state) { StreamAsFastAsPossible(state, Path::kPlugin); }
void BM_PipelineDirect(benchmark::State& state) { StreamAsFastAsPossible(state, Path::kDirect); }
void BM_PipelineAlternating(benchmark::State& state) { StreamAsFastAsPossible(state, Path::kAlternating); }

// The limit for the same work on this machine: the host's checksum over
// consecutive slices of a buffer laid out as the card's signal (one period
// and one block beyond it), in one thread, without card or plug-in.
void BM_MemoryRead(benchmark::State& state) {
    const auto blockBytes = static_cast<std::size_t>(state.range(0));
    const std::size_t periodBytes = kPeriodFrames * kFrameBytes;
    const std::vector<unsigned char> signal(periodBytes + blockBytes, 1);
    std::size_t offset = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (std::uint64_t batch = 0; batch < kBatchBytes; batch += blockBytes) {
            benchmark::DoNotOptimize(Checksum(signal.data() + offset, blockBytes));
            offset = (offset + blockBytes) % periodBytes;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        bytes += kBatchBytes;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Main memory's read bandwidth for one thread: a buffer far beyond the caches.
void BM_MemoryReadMainMemory(benchmark::State& state) {
    const std::vector<unsigned char> buffer(std::size_t{1} << 30, 1);
    for (auto _ : state) {
        benchmark::ClobberMemory();  // the buffer counts as changed: read it again
        benchmark::DoNotOptimize(Checksum(buffer.data(), buffer.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(buffer.size()));
}

// Medians of short repetitions, which main interleaves at random with those
// of the other benchmarks, so that a drifting machine moves subject and
// baseline alike.
void Interleaved(benchmark::internal::Benchmark* benchmark) {
    benchmark->MinTime(0.1)->Repetitions(15)->DisplayAggregatesOnly(true);
}

void BlockSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("block")->Arg(kSmallBlock)->Arg(kRegisteredBytes);
}

// The streams vary most from one acquisition to the next: more of them.
void Streams(benchmark::internal::Benchmark* benchmark) {
    benchmark->Apply(BlockSizes)->UseManualTime()->Apply(Interleaved)->Repetitions(50);
}

BENCHMARK(BM_PipelinePlugin)->Apply(Streams);
BENCHMARK(BM_PipelineDirect)->Apply(Streams);
BENCHMARK(BM_PipelineAlternating)->Apply(Streams);
BENCHMARK(BM_MemoryRead)->Apply(Streams);
BENCHMARK(BM_MemoryReadMainMemory)->Unit(benchmark::kMillisecond);

// The card in real time at 1 GB/s (125e6 four-channel frames of 8 bytes per
// second), each iteration one second of it: the delivery thread's CPU time
// per second of wall time, the rate it delivered, blocks lost. With a host
// that only counts, the thread's time is the card's (and the plug-in's).
void BM_RealTime1GBps(benchmark::State& state) {
    const bool readsEveryByte = state.range(0) != 0;
    const bench::QuietStdout quiet;
    g_meter.Reset(1);
    void* device =
        PrepareStream(kFramesAt1GBps, readsEveryByte ? ReadEveryByte : OnlyCount, Path::kPlugin, false);
    if (!StartStream(state, device)) return;
    const StreamMeter::Mark first = g_meter.WaitForMark(0);
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
    const StreamMeter::Mark last = g_meter.LatestMark();
    CreateCarder()->Stop();
    CheckBlocks(state, kBlockAt1GBps);
    const double wallSeconds = std::chrono::duration<double>(last.time - first.time).count();
    state.counters["cores"] = (last.cpuSeconds - first.cpuSeconds) / wallSeconds;
    state.counters["GB_per_s"] = static_cast<double>(last.bytes - first.bytes) / wallSeconds / 1e9;
    state.counters["lost_blocks"] = static_cast<double>(g_meter.LostBlocks());
}

BENCHMARK(BM_RealTime1GBps)
    ->ArgName("reads_every_byte")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// SetPara against the driver calls it makes, with the console on /dev/null.
void BM_SetParaPlugin(benchmark::State& state) {
    const bench::QuietStdout quiet;
    CardInterface* card = CreateCarder();
    card->OpenCard();
    const std::string fileName = "D:\\data\\run1.dat";
    for (auto _ : state) card->SetPara(0, 0, 70e6, 250e6, 8, kChannels, 0, fileName, ReadEveryByte);
}

void BM_SetParaDriverOnly(benchmark::State& state) {
    const bench::QuietStdout quiet;
    CreateCarder()->OpenCard();
    void* device = RMidCreateDevice(kDeviceType, 0);
    for (auto _ : state) {
        unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
        RMidAddParamAsInt(block, "clockMode", 1);
        RMidAddParamAsInt(block, "triggerMode", 1);
        RMidAddParamAsDouble(block, "sampleRate", 250e6);
        RMidAddParamAsInt(block, "chEnable", 0xF);
        RMidAddParamAsDouble(block, "ddcFreq", 70e6);
        RMidAddParamAsInt(block, "ddcFactor", 8);
        RMidAddParamAsInt(block, "fsbCoef", 0);
        RMidAddParamAsInt(block, "dataType", 0);
        RMidAddParamAsInt(block, "capMode", 0);
        RMidAddParamAsDouble(block, "capSize", 0.0);
        RMidAddParamAsString(block, "path", "D:\\data\\run1");
        RMidAddParamAsInt(block, "divIQ", 0);
        RMidAddParamAsInt(block, "startMode", 0);
        RMidWriteParams(device, block);
        RMidSetADCardFetchDataCallback(device, 0, DirectFetch, kRegisteredBuffers, kRegisteredBytes);
    }
}

BENCHMARK(BM_SetParaPlugin)->Unit(benchmark::kMicrosecond)->Apply(Interleaved);
BENCHMARK(BM_SetParaDriverOnly)->Unit(benchmark::kMicrosecond)->Apply(Interleaved);

// Start then Stop in real time (no block falls due in between) against the
// driver's own start and stop; the card synthesises its signal at each start.
void BM_StartStopPlugin(benchmark::State& state) {
    const bench::QuietStdout quiet;
    PrepareStream(SampleRateForBlocks(static_cast<int>(state.range(0))), OnlyCount, Path::kPlugin, false);
    CardInterface* card = CreateCarder();
    for (auto _ : state) {
        card->Start();
        card->Stop();
    }
}

void BM_StartStopDriverOnly(benchmark::State& state) {
    const bench::QuietStdout quiet;
    void* device =
        PrepareStream(SampleRateForBlocks(static_cast<int>(state.range(0))), OnlyCount, Path::kPlugin, false);
    for (auto _ : state) {
        RMidStartADCard(device, 0);
        RMidStopADCard(device);
    }
}

BENCHMARK(BM_StartStopPlugin)->Apply(BlockSizes)->Unit(benchmark::kMillisecond)->Apply(Interleaved);
BENCHMARK(BM_StartStopDriverOnly)->Apply(BlockSizes)->Unit(benchmark::kMillisecond)->Apply(Interleaved);

}  // namespace

// The executable exports this definition, so that registrations, the
// library's included, reach it before the card's: it notes the data function
// and passes the call on.
extern "C" int RMidSetADCardFetchDataCallback(void* device, int tag, RMidFetchDataFunc fn, int count,
                                              int size) {
    using Register = int (*)(void*, int, RMidFetchDataFunc, int, int);
    static const auto card = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "RMidSetADCardFetchDataCallback"));
    g_lastRegistered = fn;
    return card(device, tag, fn, count, size);
}

int main(int argc, char** argv) {
    bench::Compare("BM_PipelinePlugin", "BM_PipelineDirect", bench::Figure::kBytesPerSecond);
    bench::Compare("BM_PipelinePlugin", "BM_MemoryRead", bench::Figure::kBytesPerSecond);
    bench::Compare("BM_SetParaPlugin", "BM_SetParaDriverOnly", bench::Figure::kTimePerIteration);
    bench::Compare("BM_StartStopPlugin", "BM_StartStopDriverOnly", bench::Figure::kTimePerIteration);
    const int result = bench::RunAndCompare(argc, argv, {"--benchmark_enable_random_interleaving=true"});
    DistoryCarder();
    return result;
}
