// SPDX-License-Identifier: Apache-2.0
#include "RoomWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>

namespace {

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// A block of a card in real time may wait what the driver's buffers absorb beyond the time the data so
// far are ahead of real time, and never less than the buffers' own time. Blocks of 40 bytes.
TEST(RoomWait, ABlockMayWaitAsLongAsTheDriverCanHoldIt) {
    struct Case {
        vorn_acquire::RoomWait wait;
        int sinceFirstMs;
        std::uint64_t bytesThrough;
        double allowed;  // seconds
    };
    const Case cases[] = {
        {{1000.0, 100.0}, 0, 120, 4.12},  // 3 blocks at once, 100 buffered
        {{1000.0, 3.0}, 0, 120, 0.24},    // 3 blocks at once, as many buffered
        {{1000.0, 20.0}, 1000, 80, 0.8},  // far behind: the buffers' time is never shortened
        // A block a millisecond, 2 buffered.
        {{40000.0, 2.0}, 5, 240, 0.003},  // on time: the buffers on top of the data
        {{40000.0, 2.0}, 10, 80, 0.002},  // behind real time: the buffers' time
        {{40000.0, 2.0}, 1, 120, 0.004},  // ahead by what the buffers hold
        {{0.0, 2.0}, 1, 120, 0.0},        // no rate: dropped at once
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(Seconds(c.wait.Allowed(std::chrono::milliseconds(c.sinceFirstMs), c.bytesThrough, 40)),
                    c.allowed, 1e-9);
    }
}

}  // namespace
