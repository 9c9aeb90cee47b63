// SPDX-License-Identifier: Apache-2.0
// The adapter's data path with a recording driver: the cost of handing one
// block from a driver thread to the host's callback, through the adapter's
// data function against a direct call of the same callback through a
// function pointer, with 1 to 8 driver threads at once; and how long
// DistoryCarder takes while driver threads keep delivering.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Comparison.h"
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

void BM_ForwardAdapter(benchmark::State& state) {
    if (state.thread_index() == 0) {
        PrepareCard(TallyBlock);
        recording::Reset();
    }
    const RMidFetchDataFunc deliver = recording::DataFunction();
    void* const device = recording::Device();
    int block = 0;
    for (auto _ : state) {
        RMidFetchDataFunc call = deliver;
        benchmark::DoNotOptimize(call);
        call(device, 0, block++, g_block.data(), kBlockBytes);
    }
}

// With threads, CPU time per iteration is the cost of one block on each
// delivering thread.
BENCHMARK(BM_ForwardDirect)->ThreadRange(1, 8);
BENCHMARK(BM_ForwardAdapter)->ThreadRange(1, 8);

// Driver threads delivering blocks of the given size without pause, through
// the adapter's data function, for their lifetime.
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
void BM_DistoryCarder(benchmark::State& state) {
    const auto delivering = static_cast<int>(state.range(0));
    const auto blockBytes = static_cast<int>(state.range(1));
    DistoryCarder();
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

BENCHMARK(BM_DistoryCarder)
    ->ArgNames({"delivering", "block"})
    ->ArgsProduct({{0, 4, 8}, {64, kBlockBytes}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench::Compare("BM_ForwardAdapter", "BM_ForwardDirect", bench::Figure::kCpuTimePerIteration);
    for (const char* delivering : {"4", "8"}) {
        bench::Compare(std::string("BM_DistoryCarder/delivering:") + delivering,
                       "BM_DistoryCarder/delivering:0", bench::Figure::kTimePerIteration);
    }
    return bench::RunAndCompare(argc, argv);
}
