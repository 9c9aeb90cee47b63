// SPDX-License-Identifier: Apache-2.0
// The module's block ring on its own: several delivery threads against one reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "BlockRing.h"

namespace {

using vorn_soapy::BlockRing;

unsigned char ByteOf(int number, std::size_t index) {
    return static_cast<unsigned char>(number * 31 + static_cast<int>(index));
}

std::size_t SizeOf(int number) { return 64 + static_cast<std::size_t>(number % 61) * 67; }

// Every block either arrives whole and unchanged, in its thread's order, or is counted as dropped:
// with four threads pushing at once into a ring much smaller than what they push, so that the ring
// runs full and empty again many times.
TEST(BlockRing, FourDeliveryThreadsLoseNothingUncounted) {
    constexpr int kThreads = 4;
    constexpr int kBlocksPerThread = 20000;
    BlockRing ring(32 * 1024, 16);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            std::vector<unsigned char> block(8192);
            for (int i = 0; i < kBlocksPerThread; ++i) {
                const int number = t * kBlocksPerThread + i;
                for (std::size_t k = 0; k < SizeOf(number); ++k) block[k] = ByteOf(number, k);
                ring.Push(number, block.data(), SizeOf(number));
            }
            running.fetch_sub(1);
        });
    }
    std::uint64_t received = 0;
    std::uint64_t dropped = 0;
    std::uint64_t damaged = 0;
    std::vector<int> last(kThreads, -1);
    std::uint64_t outOfOrder = 0;
    BlockRing::Block block{};
    for (;;) {
        const bool writing = running.load() > 0;
        if (!ring.Front(block)) {
            if (!writing) break;
            std::this_thread::yield();
            continue;
        }
        ++received;
        dropped += block.droppedBlocksBefore;
        const auto number = static_cast<int>(block.number);
        if (block.size != SizeOf(number)) ++damaged;
        for (std::size_t k = 0; k < block.size && k < SizeOf(number); ++k)
            if (block.data[k] != ByteOf(number, k)) {
                ++damaged;
                break;
            }
        const int thread = number / kBlocksPerThread;
        if (number <= last[static_cast<std::size_t>(thread)]) ++outOfOrder;
        last[static_cast<std::size_t>(thread)] = number;
        ring.Release();
    }
    for (auto& writer : writers) writer.join();
    // Drops after the last stored block travel with the next one: push it.
    const unsigned char end[1] = {0};
    ring.Push(-1, end, 1);
    ASSERT_TRUE(ring.Front(block));
    dropped += block.droppedBlocksBefore;
    EXPECT_EQ(damaged, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(received + dropped, std::uint64_t{kThreads} * kBlocksPerThread);
    EXPECT_GT(received, 0u);
}

// A ring that has run empty starts over at the beginning of its storage, where a reader that keeps
// up has just read.
TEST(BlockRing, AnEmptyRingStartsOverAtTheBeginning) {
    BlockRing ring(1 << 20, 64);
    std::vector<unsigned char> data(1000, 7);
    BlockRing::Block block{};
    ring.Push(0, data.data(), data.size());
    ASSERT_TRUE(ring.Front(block));
    const unsigned char* beginning = block.data;
    ring.Release();
    for (int number = 1; number < 50; ++number) {
        ring.Push(number, data.data(), data.size());
        ring.Push(number, data.data(), data.size());
        ASSERT_TRUE(ring.Front(block));
        EXPECT_EQ(block.data, beginning) << "block " << number;
        ring.Release();
        ASSERT_TRUE(ring.Front(block));
        EXPECT_EQ(block.data, beginning + 1024) << "block " << number << ", the second";
        ring.Release();
    }
}

}  // namespace
