// SPDX-License-Identifier: Apache-2.0
// The forward guard's promise when several drains run at once: none returns while a forward that began
// before it is still running, however the drains' phase flips fall between each other's.
#include "ForwardGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(ForwardGuard, ConcurrentDrainsAllWaitForAForwardThatBeganBeforeThem) {
    constexpr int kRounds = 50;
    constexpr int kDrains = 8;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> open{false};
        std::atomic<bool> release{false};
        std::thread forward([&] {
            const vorn::ForwardScope inFlight;
            open = true;
            while (!release.load()) std::this_thread::yield();
        });
        while (!open.load()) std::this_thread::yield();

        std::atomic<int> returned{0};
        std::vector<std::thread> drains;
        for (int d = 0; d < kDrains; ++d) {
            drains.emplace_back([&returned] {
                vorn::DrainForwards();
                ++returned;
            });
        }
        // Long enough for every drain to flip the phase and reach its waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int early = returned.load();
        release = true;
        forward.join();
        for (std::thread& drain : drains) drain.join();
        ASSERT_EQ(early, 0) << "round " << round << ": drains returned while the forward ran";
        EXPECT_EQ(returned.load(), kDrains);
    }
}

}  // namespace
