// SPDX-License-Identifier: Apache-2.0
// GNU Radio's flowgraph source -> head -> null sink, with gr-soapy's source on the card (driver=vorn, the
// simulated card in fast mode, one channel of CS16 at 250e6 samples/s) against GNU Radio's own null source
// of the same item size, both for the same item counts, in the same run. Each iteration runs
// gnuradio_flowgraph.py (beside this file) in a Python of its own and takes the times it reports: the
// flowgraph from its start to the end of its run as the iteration's time; its start to the first items
// through the head block (startup_ms), the streaming between the first and the last items
// (steady_Mitems_per_s) and the last items to the end of the run (stop_ms) as counters, so that the
// comparison shows whether the source's cost lies in its start, its stream or its stop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CommandRunner.h"
#include "Comparison.h"

namespace {

constexpr std::int64_t kItemBytes = 4;  // CS16

struct FlowgraphTimes {
    double seconds = 0.0;
    double firstSeconds = 0.0;
    double firstItems = 0.0;
    double lastSeconds = 0.0;
};

// The script's line among whatever else reaches standard output.
bool ParseTimes(const std::string& output, FlowgraphTimes& times) {
    for (std::size_t line = 0; line < output.size(); line = output.find('\n', line) + 1) {
        if (std::sscanf(output.c_str() + line,
                        "seconds=%lf first_seconds=%lf first_items=%lf last_seconds=%lf", &times.seconds,
                        &times.firstSeconds, &times.firstItems, &times.lastSeconds) == 4)
            return true;
        if (output.find('\n', line) == std::string::npos) break;
    }
    return false;
}

void Flowgraph(benchmark::State& state, const char* source) {
    const std::int64_t items = state.range(0);
    // The module's and the card's lines and gr-soapy's overflow marks go to standard error.
    const std::string command = ShellQuote(VORN_PYTHON) + " " + ShellQuote(VORN_FLOWGRAPH_SCRIPT) + " " +
                                source + " " + std::to_string(items) + " 2>/dev/null";
    for (auto _ : state) {
        const CommandResult result = RunCommand(command);
        FlowgraphTimes times;
        if (result.exitCode != 0 || !ParseTimes(result.output, times))
            return state.SkipWithError(("the flowgraph failed: " + result.output).c_str());
        state.SetIterationTime(times.seconds);
        state.counters["startup_ms"] = 1e3 * times.firstSeconds;
        state.counters["steady_Mitems_per_s"] =
            (static_cast<double>(items) - times.firstItems) / (times.lastSeconds - times.firstSeconds) / 1e6;
        state.counters["stop_ms"] = 1e3 * (times.seconds - times.lastSeconds);
    }
    state.SetBytesProcessed(state.iterations() * items * kItemBytes);
}

}  // namespace

int main(int argc, char** argv) {
    // The module from this build, unless the caller names another place.
    setenv("SOAPY_SDR_PLUGIN_PATH", VORN_SOAPY_MODULE_DIR, 0);
    for (const char* source : {"card", "null"}) {
        const std::string name =
            std::string("BM_Flowgraph") + (source[0] == 'c' ? "Card" : "Null") + "Source";
        benchmark::RegisterBenchmark(name.c_str(), Flowgraph, source)
            ->ArgName("items")
            ->Arg(std::int64_t{1} << 26)
            ->Arg(std::int64_t{1} << 28)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(7)
            ->Unit(benchmark::kMillisecond)
            ->DisplayAggregatesOnly(true);
    }
    const char* const subject = "BM_FlowgraphCardSource";
    const char* const baseline = "BM_FlowgraphNullSource";
    bench::Compare(subject, baseline, bench::Figure::kBytesPerSecond);
    for (const char* counter : {"steady_Mitems_per_s", "startup_ms", "stop_ms"})
        bench::Compare(subject, baseline, bench::Figure::kCounter, counter);
    return bench::RunAndCompare(argc, argv, {"--benchmark_enable_random_interleaving=true"});
}
