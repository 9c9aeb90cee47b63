// SPDX-License-Identifier: Apache-2.0
#include "RoomWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace {

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// How long a block that finds the ring full may wait for the writer: with a card in real time, what the
// driver's buffers absorb beyond the time the data so far are ahead of real time; with one that is not,
// or while that is not known, up to the longest hold, which may be infinite. A card further ahead than its
// buffers could hold is not in real time. Blocks of 40 bytes.
TEST(RoomWait, ABlockThatDoesNotFitMayWaitAsLongAsTheDriverCanHoldIt) {
    using Pacing = vorn_acquire::RoomWait::Pacing;
    constexpr double kForever = std::numeric_limits<double>::infinity();
    struct Case {
        vorn_acquire::RoomWait wait;
        int sinceFirstMs;
        std::uint64_t bytesThrough;
        Pacing before;   // as known when the block comes
        bool outruns;    // the block shows the card ahead by more than its buffers
        double allowed;  // seconds it may wait, with the card judged as it is after it
    };
    const Case cases[] = {
        {{1000.0, 100.0, 0.0}, 0, 120, Pacing::kUnknown, false, 4.12},  // 3 blocks at once, 100 buffered
        {{1000.0, 3.0, 0.0}, 0, 120, Pacing::kUnknown, false, 0.24},    // 3 blocks at once, as many buffered
        {{1000.0, 1.0, 0.5}, 0, 80, Pacing::kRealTime, true, 0.5},      // 2 at once, 1 buffered
        {{1000.0, 1.0, 0.5}, 200, 120, Pacing::kNotRealTime, false, 0.5},   // behind now: the longest hold
                                                                            // stays
        {{1000.0, 20.0, 0.5}, 1000, 80, Pacing::kNotRealTime, false, 0.8},  // the buffers' time is never
                                                                            // shortened
        // A block a millisecond, 2 buffered.
        {{40000.0, 2.0, 2.0}, 5, 240, Pacing::kRealTime, false, 0.003},  // on time: the buffers on top of the
                                                                         // data
        {{40000.0, 2.0, 2.0}, 10, 80, Pacing::kRealTime, false, 0.002},  // behind real time: the buffers'
                                                                         // time
        {{40000.0, 2.0, 2.0}, 1, 120, Pacing::kRealTime, false, 0.004},  // ahead by just what the buffers
                                                                         // hold
        {{40000.0, 2.0, 2.0}, 1, 200, Pacing::kRealTime, true, 2.0},     // ahead by more
        {{40000.0, 2.0, 2.0}, 10, 80, Pacing::kUnknown, false, 2.0},  // behind, not known to be in real time
        // No longest hold: a card not known to be in real time waits until room comes.
        {{40000.0, 2.0, kForever}, 10, 80, Pacing::kUnknown, false, kForever},
        {{40000.0, 2.0, kForever}, 1, 200, Pacing::kUnknown, true, kForever},
        {{40000.0, 2.0, kForever}, 10, 80, Pacing::kRealTime, false, 0.002},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const std::chrono::milliseconds sinceFirst(c.sinceFirstMs);
        const bool outruns = c.wait.OutrunsDriverBuffers(sinceFirst, c.bytesThrough, 40);
        EXPECT_EQ(outruns, c.outruns);
        const Pacing after = outruns ? Pacing::kNotRealTime : c.before;
        const auto allowed = c.wait.Allowed(sinceFirst, c.bytesThrough, 40, after);
        if (std::isinf(c.allowed)) {
            EXPECT_EQ(allowed, std::chrono::steady_clock::duration::max());
        } else {
            EXPECT_NEAR(Seconds(allowed), c.allowed, 1e-9);
        }
    }
}

// A card held back for more than twice its buffers' time shows by its next number whether it lost
// blocks meanwhile (in real time) or waited (not). 2 blocks of 40 bytes buffered at 1000 bytes/s: 0.08 s.
TEST(RoomWait, TheNumberAfterALongHoldShowsWhetherTheCardIsInRealTime) {
    using Pacing = vorn_acquire::RoomWait::Pacing;
    const vorn_acquire::RoomWait wait{1000.0, 2.0, 0.5};
    struct Case {
        int heldMs;
        bool followsOn;
        Pacing shown;
    };
    const Case cases[] = {
        {100, true, Pacing::kUnknown},      // within twice the buffers' time: a card in real time may
        {100, false, Pacing::kUnknown},     // have lost nothing, or blocks for another reason
        {160, true, Pacing::kUnknown},      // exactly twice
        {161, true, Pacing::kNotRealTime},  // longer, and nothing lost
        {161, false, Pacing::kRealTime},    // longer, and the next number jumps
        {5000, false, Pacing::kRealTime},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wait.AfterHold(std::chrono::milliseconds(c.heldMs), 40, c.followsOn), c.shown)
            << c.heldMs << " ms" << (c.followsOn ? ", next number" : ", a jump");
    }
}

}  // namespace
