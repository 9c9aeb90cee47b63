// SPDX-License-Identifier: Apache-2.0
// How long the SoapySDR module takes from activateStream to the first samples readStream gives, with
// the simulated card in real time at 250e6 frames/s (500e6 samples/s, decimation 2), CS16, 1 and 4
// channels; each stream is set up and closed around its activation, so that its ring is made anew, as
// an application's first activation makes it. Beside it, in the same run: the plug-in's own Start to its
// first callback with the same settings, the card's part of that time.
#include <benchmark/benchmark.h>
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Formats.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "Comparison.h"
#include "QuietStdout.h"
#include "VornCarder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kCardRate = 500e6;
constexpr int kDecimation = 2;
constexpr double kDdcFrequency = 100e6;
constexpr long kTimeoutUs = 5000000;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct DeviceDeleter {
    void operator()(SoapySDR::Device* device) const { SoapySDR::Device::unmake(device); }
};

void BM_ModuleActivation(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    const bench::QuietStdout quiet;  // the plug-in's summary at each activation
    unsetenv("RMID_SIM_FAST");
    std::unique_ptr<SoapySDR::Device, DeviceDeleter> device(SoapySDR::Device::make("driver=vorn"));
    device->setSampleRate(SOAPY_SDR_RX, 0, kCardRate / kDecimation);
    device->setFrequency(SOAPY_SDR_RX, 0, kDdcFrequency);
    std::vector<std::size_t> list;
    for (std::size_t channel = 0; channel < channels; ++channel) list.push_back(channel);
    std::vector<std::vector<unsigned char>> buffers(channels, std::vector<unsigned char>(65536 * 4));
    std::vector<void*> pointers;
    for (auto& buffer : buffers) pointers.push_back(buffer.data());
    for (auto _ : state) {
        SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, list);
        const Clock::time_point start = Clock::now();
        device->activateStream(stream);
        int result = 0;
        while (result <= 0) {
            int flags = 0;
            long long timeNs = 0;
            result = device->readStream(stream, pointers.data(), 65536, flags, timeNs, kTimeoutUs);
            if (result < 0 && result != SOAPY_SDR_OVERFLOW) break;
        }
        state.SetIterationTime(SecondsSince(start));
        device->deactivateStream(stream);
        device->closeStream(stream);
        if (result <= 0) return state.SkipWithError("readStream gave no samples");
    }
}

std::atomic<bool> g_firstBlock{false};

void NoteBlock(int, const unsigned char*, int) { g_firstBlock.store(true, std::memory_order_release); }

void BM_PluginStart(benchmark::State& state) {
    const auto channels = static_cast<int>(state.range(0));
    const bench::QuietStdout quiet;
    unsetenv("RMID_SIM_FAST");
    CardInterface* card = CreateCarder();
    if (card->OpenCard() != 0 ||
        card->SetPara(0, 0, kDdcFrequency, kCardRate, kDecimation, channels, 0, "", NoteBlock) != 0) {
        DistoryCarder();
        return state.SkipWithError("the card did not take the settings");
    }
    for (auto _ : state) {
        g_firstBlock.store(false);
        const Clock::time_point start = Clock::now();
        if (!card->Start()) return state.SkipWithError("the card did not start");
        while (!g_firstBlock.load(std::memory_order_acquire)) std::this_thread::yield();
        state.SetIterationTime(SecondsSince(start));
        card->Stop();
    }
    DistoryCarder();
}

void Channels(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("channels")
        ->Arg(1)
        ->Arg(4)
        ->UseManualTime()
        ->Iterations(3)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond)
        ->DisplayAggregatesOnly(true);
}

BENCHMARK(BM_ModuleActivation)->Apply(Channels);
BENCHMARK(BM_PluginStart)->Apply(Channels);

}  // namespace

int main(int argc, char** argv) {
    // The module from this build, unless the caller names another place.
    setenv("SOAPY_SDR_PLUGIN_PATH", VORN_SOAPY_MODULE_DIR, 0);
    bench::Compare("BM_ModuleActivation", "BM_PluginStart", bench::Figure::kTimePerIteration);
    return bench::RunAndCompare(argc, argv, {"--benchmark_enable_random_interleaving=true"});
}
