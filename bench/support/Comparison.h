// SPDX-License-Identifier: Apache-2.0
// Runs the registered benchmarks and then prints, for each declared pair, how
// a figure compares with its baseline measured in the same run.
#ifndef VORNCARDER_BENCH_COMPARISON_H
#define VORNCARDER_BENCH_COMPARISON_H

#include <string>
#include <vector>

namespace bench {

enum class Figure {
    kTimePerIteration,     // real time per iteration; lower is better
    kCpuTimePerIteration,  // CPU time per iteration of each thread; lower is better
    kBytesPerSecond,       // throughput from SetBytesProcessed; higher is better
    kCounter,              // a user counter (CPU seconds per GB, ...), named in Compare
};

// Pairs every run whose name starts with `subject` with the run named
// `baseline` followed by the same remainder (arguments, threads, ...);
// `counter` names the counter compared when figure is kCounter.
void Compare(const std::string& subject, const std::string& baseline, Figure figure,
             const std::string& counter = {});

// Initialises the library from `defaults` and then the command line (whose
// flags win), runs the selected benchmarks and prints the comparisons;
// answers the process's exit code.
int RunAndCompare(int argc, char** argv, std::vector<std::string> defaults = {});

}  // namespace bench

#endif
