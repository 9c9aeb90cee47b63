// SPDX-License-Identifier: Apache-2.0
// What the recorder's ring costs besides the copies into it, for the default ring of a 4 GB/s run
// (1.5 GiB, a sixteenth of a 24 GiB machine) and a small one (256 MiB):
//   RingSetUp     the ring made and given back unused: a run stopped before its first block;
//   RingFirstLap  the ring made, filled once from the front in 12 MiB copies as the driver's thread fills
//                 it (saying how far it has come), and given back: a run's set-up, first lap and end;
//   TouchedCopy   the same copies into memory touched beforehand: the copying alone, the baseline.
// Wall time per iteration and the process's CPU time (all threads: the ring's helpers included).
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Comparison.h"
#include "RingMemory.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorn_acquire::RingMemory;

constexpr std::size_t kBlock = std::size_t{12} << 20;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Copies `bytes` into `ring` from the front, a block at a time, as the sink does on its first lap.
void FillOnce(unsigned char* ring, std::size_t bytes, const std::vector<unsigned char>& block,
              RingMemory* memory) {
    for (std::size_t at = 0; at < bytes; at += kBlock) {
        const std::size_t size = std::min(kBlock, bytes - at);
        if (memory != nullptr) memory->Reach(at + size);
        std::memcpy(ring + at, block.data(), size);
    }
    benchmark::ClobberMemory();
}

void Measure(benchmark::State& state, double cpuBefore, Clock::time_point start) {
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["CPU_s"] += ProcessCpuSeconds() - cpuBefore;
}

void RingSetUp(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        { const RingMemory ring(bytes); }
        Measure(state, cpu, start);
    }
    state.counters["CPU_s"] /= static_cast<double>(state.iterations());
}

void RingFirstLap(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const std::vector<unsigned char> block(kBlock, 0x5A);
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        {
            RingMemory ring(bytes);
            FillOnce(ring.Data(), bytes, block, &ring);
        }
        Measure(state, cpu, start);
    }
    state.counters["CPU_s"] /= static_cast<double>(state.iterations());
}

void TouchedCopy(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const std::vector<unsigned char> block(kBlock, 0x5A);
    void* memory =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) return state.SkipWithError("no memory");
    auto* touched = static_cast<unsigned char*>(memory);
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        FillOnce(touched, bytes, block, nullptr);
        Measure(state, cpu, start);
    }
    state.counters["CPU_s"] /= static_cast<double>(state.iterations());
    munmap(memory, bytes);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("MiB")
        ->Arg(256)
        ->Arg(1536)
        ->UseManualTime()
        ->Iterations(2)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond)
        ->DisplayAggregatesOnly(true);
}

BENCHMARK(RingSetUp)->Apply(Sizes);
BENCHMARK(RingFirstLap)->Apply(Sizes);
BENCHMARK(TouchedCopy)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    bench::Compare("RingSetUp", "TouchedCopy", bench::Figure::kTimePerIteration);
    bench::Compare("RingFirstLap", "TouchedCopy", bench::Figure::kTimePerIteration);
    bench::Compare("RingFirstLap", "TouchedCopy", bench::Figure::kCounter, "CPU_s");
    return bench::RunAndCompare(argc, argv, {"--benchmark_enable_random_interleaving=true"});
}
