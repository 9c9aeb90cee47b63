// SPDX-License-Identifier: Apache-2.0
#include "RingFront.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

using vorn_acquire::RingFront;

// A ring of 1000 bytes, blocks of 100: where the next block goes, and whether it fits.
TEST(RingFront, ABlockThatWouldReachBeyondTheFrontGoesToTheNextLapsStart) {
    struct Case {
        const char* what;
        std::uint64_t head;
        std::size_t front;
        std::uint64_t place;
    };
    const Case cases[] = {
        {"the whole ring: right after the block before", 2950, 1000, 2950},
        {"within the front", 2100, 300, 2100},
        {"ending at the front's end", 2200, 300, 2200},
        {"reaching beyond the front", 2250, 300, 3000},
        {"at a lap's start", 3000, 50, 3000},
        {"reaching over the ring's end with a front", 2950, 999, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RingFront::Place(c.head, 100, 1000, c.front), c.place);
    }
    // The bytes passed over count as in use until the writer has released beyond them.
    EXPECT_FALSE(RingFront::Fits(3000, 100, 2050, 1000));
    EXPECT_TRUE(RingFront::Fits(3000, 100, 2100, 1000));
}

TEST(RingFront, ACardNotInRealTimeUsesEightOfItsLargestBlocksOrMoreButNeverMoreThanTheRing) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    EXPECT_EQ(RingFront::ForNotRealTime(std::size_t{1536} * kMiB, 12 * kMiB), RingFront::kNotRealTime);
    EXPECT_EQ(RingFront::ForNotRealTime(std::size_t{1536} * kMiB, 64 * kMiB), 512 * kMiB);
    EXPECT_EQ(RingFront::ForNotRealTime(100 * kMiB, 12 * kMiB), 100 * kMiB);
}

}  // namespace
