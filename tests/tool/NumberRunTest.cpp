// SPDX-License-Identifier: Apache-2.0
#include "NumberRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vorn_acquire::NumberRun;

// Which of the numbers, noted in this order, were next when they came ('n') or not ('-').
std::string NextOnes(const std::vector<std::int64_t>& numbers, std::size_t window) {
    NumberRun run(window);
    std::string next;
    for (const std::int64_t number : numbers) {
        // Asked before Note: once 0 is noted the run expects 1, so 0 itself would give '-', as the
        // second 1 does in the repeat case.
        next += run.IsNext(number) ? 'n' : '-';
        run.Note(number);
    }
    return next;
}

TEST(NumberRun, TellsWhetherEveryNumberBelowABlocksHasBeenNoted) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> numbers;
        std::size_t window;
        // One character for each entry of numbers, in the same order.
        const char* next;
    };
    // In the window case, after 2, 1, 0, 3 the run expects 4, and 8 lies too far ahead to be kept.
    // The last 'n' shows it: a remembered 8 would have been passed together with 7, leaving '-'
    // for the second 8.
    const Case cases[] = {
        {"in order", {0, 1, 2, 3}, 8, "nnnn"},
        {"a pair swapped: the run goes on past the one noted ahead", {1, 0, 2, 4, 3, 5}, 8, "-nn-nn"},
        {"a hole that is never filled", {0, 2, 3, 4}, 8, "n---"},
        {"a repeat", {0, 1, 1, 2}, 8, "nn-n"},
        {"not starting at 0", {5, 6}, 8, "--"},
        {"noted beyond the window: forgotten", {2, 1, 0, 3, 8, 4, 5, 6, 7, 8}, 4, "--nn-nnnnn"},
        {"a count that started over", {0, 1, 2, 0, 1, 3}, 8, "nnn--n"},
        {"negative numbers", {-1, 0, 1}, 8, "-nn"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextOnes(c.numbers, c.window), c.next) << c.what;
    }
}

}  // namespace
