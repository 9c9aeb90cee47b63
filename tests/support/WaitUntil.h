// SPDX-License-Identifier: Apache-2.0
// Waiting in a test for what another thread does: until a condition holds, for half a minute at most.
// The limit only ends a test that would hang; it is never what the test checks, so a slow machine
// waits longer and still passes.
#ifndef VORNCARDER_TESTS_WAIT_UNTIL_H
#define VORNCARDER_TESTS_WAIT_UNTIL_H

#include <chrono>
#include <thread>

// Waits until `done()` holds, giving the processor to other threads between looks; whether it held
// within the limit.
template <typename Done>
bool WaitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

#endif
