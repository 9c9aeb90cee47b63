// SPDX-License-Identifier: Apache-2.0
// The plug-in's data path with a recording driver: the cost of handing one
// block from a driver thread to the host's callback, through the plug-in's
// data function against a direct call of the same callback through a
// function pointer, with 1 to 8 driver threads at once; and how long
// DistoryCarder takes while driver threads keep delivering. Both in each form
// of the forward guard (src/ForwardGuard.h), side by side: fenced (no locked
// instruction per block, a process-wide barrier per teardown) and locked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Comparison.h"
#include "ForwardGuard.h"
#include "QuietStdout.h"
#include "RecordingDriver.h"
#include "VornCarder.h"

namespace {

constexpr int kBlockBytes = 65536;
const std::vector<unsigned char> g_block(kBlockBytes, 1);

// The host's work per block: a per-thread tally, so that delivering threads
// share nothing of their own.
thread_local std::uint64_t t_tally = 0;

void TallyBlock(int block, const unsigned char* /*data*/, int size) {
    t_tally += static_cast<std::uint64_t>(block) + static_cast<std::uint64_t>(size);
}

// A host that reads every byte it is given.
void ReadBlock(int block, const unsigned char* data, int size) {
    std::uint64_t sum = static_cast<std::uint64_t>(block);
    for (int i = 0; i < size; ++i) sum += data[i];
    t_tally += sum;
}

using vorn::ForwardGuardForm;

// Switches the guard's form for a benchmark, while no forward runs; false, and
// the benchmark skipped, where the form is not available.
bool UseForm(benchmark::State& state, ForwardGuardForm form) {
    if (vorn::UseForwardGuardForm(form)) return true;
    state.SkipWithError("this guard form is not available here");
    return false;
}

// Makes the process-wide card forward to `callback`, with console lines gone.
void PrepareCard(DataCallback callback) {
    CardInterface* card = CreateCarder();
    card->OpenCard();
    const bench::QuietStdout quiet;
    card->SetPara(0, 0, 70e6, 250e6, 8, 4, 0, "bench.dat", callback);
    card->Start();
}

void BM_ForwardDirect(benchmark::State& state) {
    const DataCallback callback = TallyBlock;
    int block = 0;
    for (auto _ : state) {
        DataCallback call = callback;
        benchmark::DoNotOptimize(call);  // an indirect call, as a driver makes it
        call(block++, g_block.data(), kBlockBytes);
    }
}

// Before a forwarding benchmark's threads start, whatever ran before it: the card set up, so that every
// thread finds the plug-in's data function registered.
void PrepareTallyingCard(const benchmark::State& /*state*/) {
    PrepareCard(TallyBlock);
    recording::Reset();
}

void ForwardThroughPlugin(benchmark::State& state, ForwardGuardForm form) {
    // The other threads wait at the loop's start, so no forward runs while the form changes.
    if (state.thread_index() == 0 && !UseForm(state, form)) return;
    const RMidFetchDataFunc deliver = recording::DataFunction();
    void* const device = recording::Device();
    int block = 0;
    for (auto _ : state) {
        RMidFetchDataFunc call = deliver;
        benchmark::DoNotOptimize(call);
        call(device, 0, block++, g_block.data(), kBlockBytes);
    }
}

void BM_ForwardFenced(benchmark::State& state) { ForwardThroughPlugin(state, ForwardGuardForm::kFenced); }
void BM_ForwardLocked(benchmark::State& state) { ForwardThroughPlugin(state, ForwardGuardForm::kLocked); }

// With threads, CPU time per iteration is the cost of one block on each
// delivering thread.
BENCHMARK(BM_ForwardDirect)->ThreadRange(1, 8);
BENCHMARK(BM_ForwardFenced)->ThreadRange(1, 8)->Setup(PrepareTallyingCard);
BENCHMARK(BM_ForwardLocked)->ThreadRange(1, 8)->Setup(PrepareTallyingCard);

// Driver threads delivering blocks of the given size without pause, through
// the plug-in's data function, for their lifetime.
class DeliveringThreads {
public:
    DeliveringThreads(int count, int blockBytes) {
        const RMidFetchDataFunc deliver = recording::DataFunction();
        for (int t = 0; t < count; ++t) {
            threads_.emplace_back([this, deliver, blockBytes] {
                for (int block = 0; running_.load(std::memory_order_relaxed); ++block) {
                    deliver(recording::Device(), 0, block, g_block.data(), blockBytes);
                }
            });
        }
    }
    ~DeliveringThreads() {
        running_ = false;
        for (std::thread& thread : threads_) thread.join();
    }
    DeliveringThreads(const DeliveringThreads&) = delete;
    DeliveringThreads& operator=(const DeliveringThreads&) = delete;

private:
    std::atomic<bool> running_{true};
    std::vector<std::thread> threads_;
};

// Time of DistoryCarder alone, while the given number of driver threads
// deliver blocks of the given size to a host that reads every byte.
void TimeDistoryCarder(benchmark::State& state, ForwardGuardForm form) {
    const auto delivering = static_cast<int>(state.range(0));
    const auto blockBytes = static_cast<int>(state.range(1));
    DistoryCarder();
    if (!UseForm(state, form)) return;
    // The data function the threads deliver through is registered by a set-up, whichever benchmark
    // ran before.
    PrepareCard(ReadBlock);
    const DeliveringThreads drivers(delivering, blockBytes);
    std::vector<double> times;
    for (auto _ : state) {
        PrepareCard(ReadBlock);
        recording::Reset();
        const auto begin = std::chrono::steady_clock::now();
        DistoryCarder();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2] * 1e6;
    state.counters["p99_us"] = times[times.size() * 99 / 100] * 1e6;
    state.counters["longest_us"] = times.back() * 1e6;
}

void BM_DistoryCarderFenced(benchmark::State& state) { TimeDistoryCarder(state, ForwardGuardForm::kFenced); }
void BM_DistoryCarderLocked(benchmark::State& state) { TimeDistoryCarder(state, ForwardGuardForm::kLocked); }

BENCHMARK(BM_DistoryCarderFenced)
    ->ArgNames({"delivering", "block"})
    ->ArgsProduct({{0, 4, 8}, {64, kBlockBytes}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DistoryCarderLocked)
    ->ArgNames({"delivering", "block"})
    ->ArgsProduct({{0, 4, 8}, {64, kBlockBytes}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench::Compare("BM_ForwardFenced", "BM_ForwardDirect", bench::Figure::kCpuTimePerIteration);
    bench::Compare("BM_ForwardLocked", "BM_ForwardDirect", bench::Figure::kCpuTimePerIteration);
    bench::Compare("BM_ForwardFenced", "BM_ForwardLocked", bench::Figure::kCpuTimePerIteration);
    for (const char* form : {"Fenced", "Locked"}) {
        const std::string name = std::string("BM_DistoryCarder") + form;
        for (const char* delivering : {"4", "8"}) {
            bench::Compare(name + "/delivering:" + delivering, name + "/delivering:0",
                           bench::Figure::kTimePerIteration);
        }
    }
    bench::Compare("BM_DistoryCarderFenced", "BM_DistoryCarderLocked", bench::Figure::kTimePerIteration);
    return bench::RunAndCompare(argc, argv);
}
