// SPDX-License-Identifier: Apache-2.0
// Throughput of the card's data path when the host takes blocks as fast as they come: bytes delivered per
// second of wall time, signal synthesis at start included. Far above the acquisition's own rate means
// that in real time the delivery thread idles almost all the time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "Environment.h"
#include "RMidDriver.h"
#include "SimSettings.h"

namespace {

std::atomic<bool> g_ended{false};
std::atomic<unsigned long long> g_bytes{0};

void WatchLog(int, const char* text) {
    if (std::string(text).find("acquisition ended") != std::string::npos) g_ended = true;
}

void CountBytes(void*, int, int, const unsigned char* data, int bytes) {
    benchmark::DoNotOptimize(data[0]);
    g_bytes += static_cast<unsigned long long>(bytes);
}

// One acquisition of 2 s of data from 4 channels at 500e6 samples/s per iteration: raw (4 GB/s), or DDC
// with the given decimation.
void BM_StreamFourChannels(benchmark::State& state) {
    SetEnvironment("RMID_SIM_FAST", "1");
    RMidInstallDriver("127.0.0.1", 9090, 1000, WatchLog);
    void* device = RMidCreateDevice(0x7029, 0);
    unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
    bench::AddSimSettings(block, 500e6, 0xF, static_cast<int>(state.range(0)), 2.0);
    RMidWriteParams(device, block);
    RMidSetADCardFetchDataCallback(device, 0, CountBytes, 20, 0xC00000);
    g_bytes = 0;
    for (auto _ : state) {
        g_ended = false;
        RMidStartADCard(device, 0);
        while (!g_ended.load()) {
        }
        RMidStopADCard(device);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(g_bytes.load()));
}
BENCHMARK(BM_StreamFourChannels)
    ->ArgName("ddcFactor")
    ->Arg(0)
    ->Arg(2)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
