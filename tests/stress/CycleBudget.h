// SPDX-License-Identifier: Apache-2.0
// How many cycles a stress run makes: kCycles, but no longer than kBudget once kFloor cycles are done,
// so that a machine with few or busy cores (where threads that deliver without pause take turns with
// the host's) ends within the test's timeout instead of failing by it.
#ifndef VORNCARDER_TESTS_STRESS_CYCLEBUDGET_H
#define VORNCARDER_TESTS_STRESS_CYCLEBUDGET_H

#include <chrono>

class CycleBudget {
public:
    static constexpr int kCycles = 3000;
    static constexpr int kFloor = 300;
    static constexpr std::chrono::seconds kBudget{60};

    CycleBudget() : end_(std::chrono::steady_clock::now() + kBudget) {}

    // Whether to run another cycle after `done` of them.
    bool More(int done) const {
        return done < kCycles && (done < kFloor || std::chrono::steady_clock::now() < end_);
    }

private:
    std::chrono::steady_clock::time_point end_;
};

#endif
