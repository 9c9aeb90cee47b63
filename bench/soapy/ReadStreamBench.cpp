// SPDX-License-Identifier: Apache-2.0
// The SoapySDR module's stream as an application reads it: readStream into its buffers, CS16 or CF32,
// 1, 2 or 4 channels, with the simulated card as fast as it goes (RMID_SIM_FAST=1). Beside it, in the
// same run: the plug-in's own callback delivering the same stream to a host that only reads the
// bytes, and two plain memcpy passes over the same bytes, into a ring and out of it, the copies any
// pull API makes. Every throughput counts the card's bytes (4 per channel and frame); cpu_s_per_GB
// is the process's CPU time, all threads (the card's delivery thread included), per 10^9 of them,
// and reader_cpu_s_per_GB that of the thread calling readStream.
#include <benchmark/benchmark.h>
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "Comparison.h"
#include "QuietStdout.h"
#include "VornCarder.h"

namespace {

// The card at 500e6 samples/s decimated by 20: blocks of 10 ms, 1 MB per channel.
constexpr double kCardRate = 500e6;
constexpr int kDecimation = 20;
constexpr double kRate = kCardRate / kDecimation;
constexpr double kDdcFrequency = 100e6;
constexpr std::size_t kSampleBytes = 4;  // int16 I, int16 Q
constexpr std::size_t kBlockFrames = 250000;
constexpr std::size_t kPeriodFrames = (std::size_t{1} << 20) / kDecimation;  // the card's signal repeats
constexpr double kRingSeconds = 1;   // the module's ring by default, and the baseline's
constexpr std::size_t kMtu = 65536;  // elements per readStream, and per copy out of the baseline's ring
constexpr std::uint64_t kBatchBytes = 256ull << 20;  // card bytes per iteration
constexpr long kTimeoutUs = 1000000;

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Times the iterations, the process's CPU and the calling thread's, and reports them per card byte.
class Meter {
public:
    void Begin() {
        wallStart_ = std::chrono::steady_clock::now();
        processStart_ = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        threadStart_ = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    }
    void End(benchmark::State& state, std::uint64_t bytes) {
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count());
        processSeconds_ += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart_;
        threadSeconds_ += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart_;
        bytes_ += bytes;
    }
    // withReader: the calling thread is the reader, whose CPU is a figure of its own.
    void Report(benchmark::State& state, bool withReader) const {
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes_));
        state.counters["cpu_s_per_GB"] = processSeconds_ / static_cast<double>(bytes_) * 1e9;
        if (withReader)
            state.counters["reader_cpu_s_per_GB"] = threadSeconds_ / static_cast<double>(bytes_) * 1e9;
    }

private:
    std::chrono::steady_clock::time_point wallStart_;
    double processStart_ = 0;
    double threadStart_ = 0;
    double processSeconds_ = 0;
    double threadSeconds_ = 0;
    std::uint64_t bytes_ = 0;
};

struct DeviceDeleter {
    void operator()(SoapySDR::Device* device) const { SoapySDR::Device::unmake(device); }
};

// readStream of channels 0 to n - 1 in the format, the reader's buffers reused as an application does.
void ReadStream(benchmark::State& state, const char* format) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    const bench::QuietStdout quiet;  // the plug-in's summary at each activation
    setenv("RMID_SIM_FAST", "1", 1);
    std::unique_ptr<SoapySDR::Device, DeviceDeleter> device(SoapySDR::Device::make("driver=vorn"));
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    device->setFrequency(SOAPY_SDR_RX, 0, kDdcFrequency);
    std::vector<std::size_t> list;
    for (std::size_t channel = 0; channel < channels; ++channel) list.push_back(channel);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, format, list);
    const std::size_t elements = std::min(kMtu, device->getStreamMTU(stream));
    std::vector<std::vector<unsigned char>> buffers(
        channels, std::vector<unsigned char>(elements * SoapySDR::formatToSize(format)));
    std::vector<void*> pointers;
    for (auto& buffer : buffers) pointers.push_back(buffer.data());
    device->activateStream(stream);
    std::uint64_t overflows = 0;
    // Reads about the bytes given; answers those read, 0 after an error (the benchmark then skipped).
    const auto read = [&](std::uint64_t bytes) {
        std::uint64_t done = 0;
        while (done < bytes) {
            int flags = 0;
            long long timeNs = 0;
            const int result =
                device->readStream(stream, pointers.data(), elements, flags, timeNs, kTimeoutUs);
            if (result > 0) {
                done += static_cast<std::uint64_t>(result) * channels * kSampleBytes;
            } else if (result == SOAPY_SDR_OVERFLOW) {
                ++overflows;
            } else {
                state.SkipWithError(("readStream: " + std::string(SoapySDR::errToStr(result))).c_str());
                return std::uint64_t{0};
            }
        }
        return done;
    };
    // The ring full once: the steady state of a reader the card outruns.
    if (read(static_cast<std::uint64_t>(kRingSeconds * kRate) * channels * kSampleBytes) != 0) {
        Meter meter;
        for (auto _ : state) {
            meter.Begin();
            const std::uint64_t bytes = read(kBatchBytes);
            if (bytes == 0) break;
            meter.End(state, bytes);
        }
        meter.Report(state, true);
    }
    state.counters["overflows"] = static_cast<double>(overflows);
    device->deactivateStream(stream);
    device->closeStream(stream);
}

void BM_ReadStreamCs16(benchmark::State& state) { ReadStream(state, SOAPY_SDR_CS16); }
void BM_ReadStreamCf32(benchmark::State& state) { ReadStream(state, SOAPY_SDR_CF32); }

// The plug-in's callback to a host that reads every byte once and counts them.
std::atomic<std::uint64_t> g_delivered{0};
std::uint64_t g_sum = 0;  // the delivery thread's

void ReadTheBytes(int /*block*/, const unsigned char* data, int size) {
    std::uint64_t sum = 0;
    for (int i = 0; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        sum += word;
    }
    g_sum += sum;
    g_delivered.fetch_add(static_cast<std::uint64_t>(size), std::memory_order_release);
}

void BM_PluginCallback(benchmark::State& state) {
    const auto channels = static_cast<int>(state.range(0));
    const bench::QuietStdout quiet;
    setenv("RMID_SIM_FAST", "1", 1);
    CardInterface* card = CreateCarder();
    if (card->OpenCard() != 0 ||
        card->SetPara(0, 0, kDdcFrequency, kCardRate, kDecimation, channels, 0, "", ReadTheBytes) != 0 ||
        !card->Start()) {
        state.SkipWithError("the card did not start");
        DistoryCarder();
        return;
    }
    const auto waitFor = [](std::uint64_t bytes) {
        while (g_delivered.load(std::memory_order_acquire) < bytes)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        return g_delivered.load(std::memory_order_acquire);
    };
    std::uint64_t last = waitFor(g_delivered.load() + 1);
    Meter meter;
    for (auto _ : state) {
        meter.Begin();
        const std::uint64_t now = waitFor(last + kBatchBytes);
        meter.End(state, now - last);
        last = now;
    }
    card->Stop();
    DistoryCarder();
    benchmark::DoNotOptimize(g_sum);
    meter.Report(state, false);
}

// Two memcpy passes over the same bytes on one thread: each card block into a ring of the module's
// size, and the oldest block out of it in MTU pieces into a reader's buffer, as in a full ring.
void BM_TwoMemcpy(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    const std::size_t frameBytes = channels * kSampleBytes;
    const std::size_t blockBytes = kBlockFrames * frameBytes;
    const std::size_t periodBytes = kPeriodFrames * frameBytes;
    std::vector<unsigned char> signal(periodBytes + blockBytes);
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<unsigned char>(i * 7);
    const auto blocks = static_cast<std::size_t>(kRingSeconds * kRate) / kBlockFrames;
    std::vector<unsigned char> ring(blocks * blockBytes, 0);
    std::vector<unsigned char> out(kMtu * frameBytes);
    std::size_t offset = 0;
    std::size_t slot = 0;
    Meter meter;
    for (auto _ : state) {
        meter.Begin();
        std::uint64_t done = 0;
        for (; done < kBatchBytes; done += blockBytes) {
            const unsigned char* oldest = ring.data() + ((slot + 1) % blocks) * blockBytes;
            for (std::size_t piece = 0; piece < blockBytes; piece += out.size())
                std::memcpy(out.data(), oldest + piece, std::min(out.size(), blockBytes - piece));
            benchmark::DoNotOptimize(out.data());
            std::memcpy(ring.data() + slot * blockBytes, signal.data() + offset, blockBytes);
            benchmark::ClobberMemory();
            slot = (slot + 1) % blocks;
            offset = (offset + blockBytes) % periodBytes;
        }
        meter.End(state, done);
    }
    meter.Report(state, false);
}

void Channels(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("channels")
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->UseManualTime()
        ->MinTime(0.3)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
}

BENCHMARK(BM_ReadStreamCs16)->Apply(Channels);
BENCHMARK(BM_ReadStreamCf32)->Apply(Channels);
BENCHMARK(BM_PluginCallback)->Apply(Channels);
BENCHMARK(BM_TwoMemcpy)->Apply(Channels);

}  // namespace

int main(int argc, char** argv) {
    // The module from this build, unless the caller names another place.
    setenv("SOAPY_SDR_PLUGIN_PATH", VORN_SOAPY_MODULE_DIR, 0);
    bench::Compare("BM_ReadStreamCs16", "BM_TwoMemcpy", bench::Figure::kBytesPerSecond);
    bench::Compare("BM_ReadStreamCf32", "BM_TwoMemcpy", bench::Figure::kBytesPerSecond);
    bench::Compare("BM_ReadStreamCs16", "BM_PluginCallback", bench::Figure::kBytesPerSecond);
    bench::Compare("BM_ReadStreamCf32", "BM_PluginCallback", bench::Figure::kBytesPerSecond);
    return bench::RunAndCompare(argc, argv, {"--benchmark_enable_random_interleaving=true"});
}
