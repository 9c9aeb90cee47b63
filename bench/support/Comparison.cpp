// SPDX-License-Identifier: Apache-2.0
#include "Comparison.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace bench {

namespace {

// Compare queues pairings in one process-wide list; RunAndCompare runs the benchmarks through a
// reporter that passes everything on to the library's display and keeps one run per name.
// PrintComparisons then joins the two by benchmark name. The pairings are read only after the
// benchmarks have finished, so Compare has to be called before RunAndCompare for its row to
// appear.
struct Pairing {
    std::string subject;
    std::string baseline;
    Figure figure;
    std::string counter;  // for kCounter
};

// The list is built on first use, so it exists even for a call made during static initialisation.
std::vector<Pairing>& Pairings() {
    static std::vector<Pairing> pairings;
    return pairings;
}

double NanosecondsPer(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond:
            return 1.0;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kSecond:
            return 1e9;
    }
    return 1.0;
}

// The figure of one run, in nanoseconds, bytes per second or the counter's
// own unit; negative when the run does not have it.
double ValueOf(const benchmark::BenchmarkReporter::Run& run, const Pairing& pairing) {
    // The library gives times in the run's own unit, so both sides are scaled to nanoseconds: 2.5
    // in milliseconds becomes 2.5e6, comparable with a baseline reported in microseconds.
    if (pairing.figure == Figure::kTimePerIteration)
        return run.GetAdjustedRealTime() * NanosecondsPer(run.time_unit);
    if (pairing.figure == Figure::kCpuTimePerIteration)
        return run.GetAdjustedCPUTime() * NanosecondsPer(run.time_unit);
    const auto counter =
        run.counters.find(pairing.figure == Figure::kCounter ? pairing.counter : "bytes_per_second");
    return counter != run.counters.end() ? static_cast<double>(counter->second) : -1.0;
}

// Shows the runs as the chosen display reporter does and keeps one figure
// set per benchmark: the median when repetitions give aggregates, otherwise
// the last run.
class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    explicit CollectingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        display_->ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // This name lacks the aggregate's suffix, so the repetitions and their median share
            // one key.
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    runs_[name] = run;
                    fromMedian_[name] = true;
                }
            } else if (!fromMedian_[name]) {
                // Reached only while no median is stored for the name; a median replaces a plain
                // run and is not replaced by one.
                runs_[name] = run;
            }
        }
    }

    void Finalize() override { display_->Finalize(); }

    const std::map<std::string, Run>& Runs() const { return runs_; }

private:
    // Not owned; it must outlive this reporter.
    benchmark::BenchmarkReporter* display_;
    std::map<std::string, Run> runs_;
    std::map<std::string, bool> fromMedian_;
};

// Each form fills 17 characters, unit included, to line up with the header's columns.
void PrintValue(double value, Figure figure) {
    if (figure == Figure::kCounter) {
        std::printf("%17.3f", value);
    } else if (figure != Figure::kBytesPerSecond) {
        std::printf("%14.1f ns", value);
    } else {
        std::printf("%12.2f GB/s", value / 1e9);
    }
}

void PrintComparisons(const std::map<std::string, benchmark::BenchmarkReporter::Run>& runs) {
    bool header = false;
    for (const Pairing& pairing : Pairings()) {
        for (const auto& [name, run] : runs) {
            if (name.compare(0, pairing.subject.size(), pairing.subject) != 0) continue;
            // The subject's prefix is swapped for the baseline's: with "Tool/" against "Dd/",
            // "Tool/shm/raw" looks up "Dd/shm/raw". Options the library writes into the name, such
            // as repetitions, must therefore match too.
            const auto baseline = runs.find(pairing.baseline + name.substr(pairing.subject.size()));
            if (baseline == runs.end()) continue;
            const double value = ValueOf(run, pairing);
            const double reference = ValueOf(baseline->second, pairing);
            // Drops pairs where either side lacks the figure (-1) and keeps a zero baseline out of
            // the division below.
            if (value < 0.0 || reference <= 0.0) continue;
            if (!header) {
                std::printf("\n%-60s %17s %17s %17s %8s\n", "Against baseline", "subject", "baseline",
                            "difference", "ratio");
                header = true;
            }
            const std::string figure =
                pairing.figure == Figure::kCounter ? "  [" + pairing.counter + "]" : "";
            std::printf("%-60s ", (name + "  vs  " + baseline->first + figure).c_str());
            PrintValue(value, pairing.figure);
            std::printf(" ");
            PrintValue(reference, pairing.figure);
            std::printf(" ");
            PrintValue(value - reference, pairing.figure);
            // A subject at 3 GB/s against 4 GB/s shows a difference of -1.00 and a ratio of 0.750;
            // for times, a ratio below 1 means the subject is faster.
            std::printf(" %8.3f\n", value / reference);
        }
    }
    std::fflush(stdout);
}

}  // namespace

void Compare(const std::string& subject, const std::string& baseline, Figure figure,
             const std::string& counter) {
    Pairings().push_back({subject, baseline, figure, counter});
}

int RunAndCompare(int argc, char** argv, std::vector<std::string> defaults) {
    std::vector<char*> arguments{argv[0]};
    // These pointers refer into defaults, which is held by value and so lasts until the function
    // returns.
    for (std::string& flag : defaults) arguments.push_back(flag.data());
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    // Counted before the terminating null is added, as argc is.
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    // Initialize has removed the flags it knows; anything left besides the program's name ends the
    // run before a benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    const std::unique_ptr<benchmark::BenchmarkReporter> display(benchmark::CreateDefaultDisplayReporter());
    CollectingReporter collector(display.get());
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintComparisons(collector.Runs());
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
