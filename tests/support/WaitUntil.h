// SPDX-License-Identifier: Apache-2.0
// Waiting in a test for what another thread does: until a condition holds, for half a minute at most.
// The limit only ends a test that would hang; it is never what the test checks, so a slow machine
// waits longer and still passes. Between looks the waiting thread sleeps, a little longer each time up
// to a millisecond, so that on a machine of two busy cores it leaves the processor to the threads it
// waits for instead of taking one of them.
#ifndef VORNCARDER_TESTS_WAIT_UNTIL_H
#define VORNCARDER_TESTS_WAIT_UNTIL_H

#include <algorithm>
#include <chrono>
#include <thread>

// Waits until `done()` holds; whether it held within the limit.
template <typename Done>
bool WaitUntil(Done done) {
    using std::chrono::microseconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto pause = microseconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, microseconds(1000));
    }
    return true;
}

#endif
