// SPDX-License-Identifier: Apache-2.0
#include "BlockSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vorn_acquire::BlockSink;
using vorn_acquire::SinkCounts;
using vorn_acquire::SinkGap;

// Blocks that do not fit are dropped at once.
constexpr vorn_acquire::RoomWait kNoWait{};

// Collects what the writer thread writes.
class Collector {
public:
    BlockSink::Output Output() {
        return [this](const unsigned char* data, std::size_t size) {
            std::lock_guard<std::mutex> lock(mutex_);
            bytes_.insert(bytes_.end(), data, data + size);
            return true;
        };
    }
    std::vector<unsigned char> Bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    std::mutex mutex_;
    std::vector<unsigned char> bytes_;
};

std::vector<unsigned char> Block(std::size_t size, unsigned char first) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

void WaitUntilWritten(const BlockSink& sink) {
    while (sink.Counts().bytesQueued != 0) std::this_thread::yield();
}

// Delivers the numbered blocks of `size` bytes, each written out before the next comes, then finishes.
// With blocks of half the ring, a missing number is given up on as soon as the next one comes.
void DeliverOneAtATime(BlockSink& sink, const std::vector<int>& numbers, std::size_t size) {
    const std::vector<unsigned char> bytes = Block(size, 0);
    for (const int number : numbers) {
        sink.OnBlock(number, bytes.data(), static_cast<int>(size));
        WaitUntilWritten(sink);
    }
    sink.Finish();
}

TEST(BlockSink, KeepsOrderAndContentAcrossManyWrapsOfTheRing) {
    Collector collector;
    std::vector<unsigned char> sent;
    {
        BlockSink sink(1000, kNoWait, collector.Output());
        // Sizes that do not divide the ring, so blocks straddle its end in every position.
        for (int number = 0; number < 200; ++number) {
            const std::vector<unsigned char> bytes =
                Block(1 + static_cast<std::size_t>(number * 37) % 300, static_cast<unsigned char>(number));
            sink.OnBlock(number, bytes.data(), static_cast<int>(bytes.size()));
            sent.insert(sent.end(), bytes.begin(), bytes.end());
            WaitUntilWritten(sink);
        }
        sink.Finish();
        const SinkCounts counts = sink.Counts();
        EXPECT_EQ(counts.blocks, 200u);
        EXPECT_EQ(counts.droppedBlocks, 0u);
        EXPECT_EQ(counts.gaps, 0u);
        EXPECT_EQ(counts.bytesWritten, sent.size());
    }
    EXPECT_EQ(collector.Bytes(), sent);
}

TEST(BlockSink, DropsAndCountsWhatDoesNotFitWhileTheWriterIsStuck) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Collector collector;
    BlockSink::Output collect = collector.Output();
    BlockSink sink(100, kNoWait, [&](const unsigned char* data, std::size_t size) {
        released.wait();
        return collect(data, size);
    });
    const std::vector<unsigned char> a = Block(40, 0), b = Block(40, 100), c = Block(40, 200),
                                     d = Block(20, 50);
    sink.OnBlock(0, a.data(), 40);
    sink.OnBlock(1, b.data(), 40);
    sink.OnBlock(2, c.data(), 40);  // 20 bytes free: dropped
    sink.OnBlock(3, d.data(), 20);  // fits exactly
    sink.OnBlock(4, d.data(), 1);   // ring full
    release.set_value();
    sink.Finish();

    const SinkCounts counts = sink.Counts();
    EXPECT_EQ(counts.blocks, 5u);
    EXPECT_EQ(counts.bytesReceived, 141u);
    EXPECT_EQ(counts.droppedBlocks, 2u);
    EXPECT_EQ(counts.droppedBytes, 41u);
    EXPECT_EQ(counts.gaps, 0u);
    // Where each dropped block is missing in the output.
    ASSERT_EQ(sink.GapRecords().size(), 2u);
    EXPECT_EQ(sink.GapRecords()[0].kind, SinkGap::Kind::kDropped);
    EXPECT_EQ(sink.GapRecords()[0].offset, 80u);
    EXPECT_EQ(sink.GapRecords()[0].bytes, 40u);
    EXPECT_EQ(sink.GapRecords()[1].offset, 100u);
    EXPECT_EQ(sink.GapRecords()[1].bytes, 1u);
    std::vector<unsigned char> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), d.begin(), d.end());
    EXPECT_EQ(collector.Bytes(), expected);
}

TEST(BlockSink, ABlockDroppedForWantOfIndexRoomCountsOnlyAsDropped) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Collector collector;
    BlockSink::Output collect = collector.Output();
    // A ring far larger than the blocks need, so that only the index of held blocks can run out.
    BlockSink sink(1 << 20, kNoWait, [&](const unsigned char* data, std::size_t size) {
        released.wait();
        return collect(data, size);
    });
    const unsigned char byte = 1;
    int number = 0;
    for (; sink.Counts().droppedBlocks == 0; ++number) {
        ASSERT_LT(number, 1 << 20) << "the index never filled";
        sink.OnBlock(number, &byte, 1);
    }
    release.set_value();
    WaitUntilWritten(sink);
    sink.OnBlock(number, &byte, 1);  // after the dropped one, so that its number is passed over
    sink.Finish();

    const SinkCounts counts = sink.Counts();
    EXPECT_EQ(counts.droppedBlocks, 1u);
    EXPECT_EQ(counts.gaps, 0u);
    EXPECT_EQ(counts.missingBlocks, 0u);
    EXPECT_EQ(counts.bytesWritten, static_cast<std::uint64_t>(number));
}

TEST(BlockSink, CountsGapsInTheBlockNumbers) {
    struct Case {
        std::vector<int> numbers;
        std::uint64_t gaps;
        std::uint64_t missing;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 0, 0},  {{0, 1, 3, 4}, 1, 1}, {{2, 3}, 1, 2},  // the first blocks never came
        {{0, 1, 1, 2}, 1, 0},  // a repeat is out of order but loses nothing
        {{0, 5, 6, 10}, 2, 7},
    };
    for (const Case& c : cases) {
        Collector collector;
        BlockSink sink(64, kNoWait, collector.Output());
        const unsigned char byte = 7;
        for (const int number : c.numbers) sink.OnBlock(number, &byte, 1);
        sink.Finish();
        EXPECT_EQ(sink.Counts().gaps, c.gaps) << ::testing::PrintToString(c.numbers);
        EXPECT_EQ(sink.Counts().missingBlocks, c.missing) << ::testing::PrintToString(c.numbers);
    }
}

TEST(BlockSink, RecordsWhereInTheOutputBlocksAreMissingOrOutOfOrder) {
    using Kind = SinkGap::Kind;
    struct Record {
        Kind kind;
        std::uint64_t offset, blocks, bytes;
    };
    struct Case {
        std::vector<int> numbers;  // blocks of 10 bytes
        std::vector<Record> records;
    };
    const Case cases[] = {
        {{0, 1, 2}, {}},
        {{0, 1, 3, 4}, {{Kind::kNotDelivered, 20, 1, 10}}},
        {{2, 3}, {{Kind::kNotDelivered, 0, 2, 20}}},  // sized like the block after them
        {{0, 1, 1, 2}, {{Kind::kOutOfOrder, 20, 1, 10}}},
        {{0, 5, 6, 10}, {{Kind::kNotDelivered, 10, 4, 40}, {Kind::kNotDelivered, 30, 3, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.numbers));
        Collector collector;
        BlockSink sink(20, kNoWait, collector.Output());
        DeliverOneAtATime(sink, c.numbers, 10);
        const std::vector<SinkGap>& records = sink.GapRecords();
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].kind, c.records[i].kind) << i;
            EXPECT_EQ(records[i].offset, c.records[i].offset) << i;
            EXPECT_EQ(records[i].blocks, c.records[i].blocks) << i;
            EXPECT_EQ(records[i].bytes, c.records[i].bytes) << i;
        }
    }
}

TEST(BlockSink, TakesANumberFarBelowTheOnesSoFarAsTheirCountStartingOver) {
    struct Case {
        std::vector<int> numbers;
        std::uint64_t gaps;
        std::uint64_t missing;
    };
    const int top = std::numeric_limits<int>::max();
    const int bottom = std::numeric_limits<int>::min();
    const Case cases[] = {
        {{top - 1, top, bottom, bottom + 1}, 2, static_cast<std::uint64_t>(top) - 1},  // a wrap
        {{0, 1, 2, 100000, 100001, 0, 1, 2}, 2, 99997},                                // a restart at 0
        {{0, 2, 3, 1, 4}, 2, 1},  // a block given up on that comes late is no restart
    };
    for (const Case& c : cases) {
        Collector collector;
        BlockSink sink(64, kNoWait, collector.Output());
        DeliverOneAtATime(sink, c.numbers, 32);
        EXPECT_EQ(sink.Counts().gaps, c.gaps) << ::testing::PrintToString(c.numbers);
        EXPECT_EQ(sink.Counts().missingBlocks, c.missing) << ::testing::PrintToString(c.numbers);
        EXPECT_EQ(sink.Counts().bytesWritten, 32 * c.numbers.size()) << ::testing::PrintToString(c.numbers);
    }
}

TEST(BlockSink, WritesBlocksThatArriveOutOfOrderInTheOrderOfTheirNumbers) {
    Collector collector;
    BlockSink sink(1000, kNoWait, collector.Output());
    std::map<int, std::vector<unsigned char>> blocks;
    for (const int number : {1, 0, 3, 2, 6, 4, 5, 7}) {
        blocks[number] =
            Block(10 + static_cast<std::size_t>(number), static_cast<unsigned char>(number * 20));
        sink.OnBlock(number, blocks[number].data(), static_cast<int>(blocks[number].size()));
    }
    sink.Finish();
    std::vector<unsigned char> expected;
    for (const auto& entry : blocks)
        expected.insert(expected.end(), entry.second.begin(), entry.second.end());
    EXPECT_EQ(collector.Bytes(), expected);
    EXPECT_EQ(sink.Counts().gaps, 0u);
    EXPECT_EQ(sink.Counts().missingBlocks, 0u);
}

TEST(BlockSink, GivesUpWaitingForAMissingBlockOnceHalfTheRingIsHeldBack) {
    Collector collector;
    BlockSink sink(100, kNoWait, collector.Output());
    const std::vector<unsigned char> bytes = Block(10, 0);
    for (int number = 1; number <= 4; ++number) sink.OnBlock(number, bytes.data(), 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sink.Counts().bytesWritten, 0u) << "block 0 may still come";
    sink.OnBlock(5, bytes.data(), 10);  // now 50 of 100 bytes are held back
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink.Counts().bytesWritten < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(sink.Counts().bytesWritten, 50u);
    EXPECT_EQ(sink.Counts().gaps, 1u);
    EXPECT_EQ(sink.Counts().missingBlocks, 1u);
    sink.Finish();
}

TEST(BlockSink, AFailingOutputIsReportedAndDoesNotBlockTheProducer) {
    BlockSink sink(16, kNoWait, [](const unsigned char*, std::size_t) { return false; });
    const std::vector<unsigned char> bytes = Block(10, 0);
    for (int number = 0; number < 50; ++number) {
        sink.OnBlock(number, bytes.data(), 10);
        WaitUntilWritten(sink);
    }
    sink.Finish();
    const SinkCounts counts = sink.Counts();
    EXPECT_TRUE(counts.outputFailed);
    EXPECT_EQ(counts.bytesWritten, 0u);
    EXPECT_EQ(counts.droppedBlocks, 0u);
}

TEST(BlockSink, BlocksFromConcurrentDriverThreadsArriveWhole) {
    constexpr int kThreads = 3;
    constexpr int kBlocksEach = 300;
    constexpr std::size_t kBlockSize = 64;
    Collector collector;
    BlockSink sink(kThreads * kBlocksEach * kBlockSize, kNoWait, collector.Output());
    std::vector<std::thread> drivers;
    for (int t = 0; t < kThreads; ++t) {
        drivers.emplace_back([&sink, t] {
            const std::vector<unsigned char> bytes(kBlockSize, static_cast<unsigned char>(t));
            for (int number = 0; number < kBlocksEach; ++number) {
                sink.OnBlock(number, bytes.data(), static_cast<int>(bytes.size()));
            }
        });
    }
    for (std::thread& driver : drivers) driver.join();
    sink.Finish();

    const std::vector<unsigned char> written = collector.Bytes();
    ASSERT_EQ(written.size(), kThreads * kBlocksEach * kBlockSize);
    std::map<unsigned char, int> blocksPerThread;
    for (auto block = written.begin(); block != written.end(); block += kBlockSize) {
        const std::vector<unsigned char> one(block, block + kBlockSize);
        ASSERT_EQ(one, std::vector<unsigned char>(kBlockSize, one[0]))
            << "block at " << block - written.begin() << " is mixed";
        ++blocksPerThread[one[0]];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(blocksPerThread[static_cast<unsigned char>(t)], kBlocksEach);
}

// A block that finds the ring full waits for the writer, up to what the driver's buffers absorb beyond
// the time the data so far are ahead of real time; or, once the card has been further ahead than its
// buffers could hold (it is not in real time), up to the longest hold. Three blocks of 40 bytes come at
// once, at 1000 bytes/s.
TEST(BlockSink, ABlockThatDoesNotFitWaitsForRoomAsLongAsTheDriverCanHoldIt) {
    struct Case {
        double driverBlocks;
        double longestHoldSeconds;
        int stuckMilliseconds;  // how long the writer's first write takes
        double allowed;         // seconds the third block may wait
        std::uint64_t droppedBlocks;
    };
    const Case cases[] = {
        {100.0, 0.0, 100, 4.12, 0},  // 120 bytes delivered, 4000 buffered: waits the 0.1 s, written
        {3.0, 0.0, 800, 0.24, 1},    // never ahead by more than 120 buffered: dropped after 0.24 s
        {1.0, 0.5, 300, 0.5, 0},     // 80 bytes delivered at once, 40 buffered: held, written
        {1.0, 0.5, 800, 0.5, 1},     // held, up to the longest hold
    };
    for (const Case& c : cases) {
        std::atomic<bool> first{true};
        Collector collector;
        BlockSink::Output collect = collector.Output();
        BlockSink sink(100, vorn_acquire::RoomWait{1000.0, c.driverBlocks, c.longestHoldSeconds},
                       [&](const unsigned char* data, std::size_t size) {
                           if (first.exchange(false))
                               std::this_thread::sleep_for(std::chrono::milliseconds(c.stuckMilliseconds));
                           return collect(data, size);
                       });
        const std::vector<unsigned char> a = Block(40, 0), b = Block(40, 100), d = Block(40, 200);
        sink.OnBlock(0, a.data(), 40);
        sink.OnBlock(1, b.data(), 40);
        const auto before = std::chrono::steady_clock::now();
        sink.OnBlock(2, d.data(), 40);  // 20 bytes free until the writer is done with a block
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        sink.Finish();
        const SinkCounts counts = sink.Counts();
        EXPECT_EQ(counts.waitedBlocks, 1u);
        EXPECT_EQ(counts.droppedBlocks, c.droppedBlocks);
        EXPECT_GE(waited, 0.9 * std::min(c.allowed, 0.001 * c.stuckMilliseconds));
        EXPECT_LT(waited, c.allowed + 0.2) << "the wait is bounded";
        EXPECT_NEAR(counts.waitSeconds, waited, 0.05);
        std::vector<unsigned char> expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        if (c.droppedBlocks == 0) expected.insert(expected.end(), d.begin(), d.end());
        EXPECT_EQ(collector.Bytes(), expected);
    }
}

// Blocks paced as a card in real time, into a writer that cannot keep up: some are dropped, each one
// counted, and the output holds the others whole, in order, with the gaps where the dropped ones were.
TEST(BlockSink, AWriterSlowerThanRealTimeDropsAndCountsWhatItCannotTake) {
    constexpr std::size_t kBlock = 1000;
    constexpr int kBlocks = 200;
    constexpr double kRate = kBlock / 0.001;  // a block a millisecond
    Collector collector;
    BlockSink::Output collect = collector.Output();
    BlockSink sink(4 * kBlock, vorn_acquire::RoomWait{kRate, 2.0},
                   [&](const unsigned char* data, std::size_t size) {
                       std::this_thread::sleep_for(std::chrono::milliseconds(3));
                       return collect(data, size);
                   });
    const auto start = std::chrono::steady_clock::now();
    for (int number = 0; number < kBlocks; ++number) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(number));
        const std::vector<unsigned char> bytes(kBlock, static_cast<unsigned char>(number));
        sink.OnBlock(number, bytes.data(), static_cast<int>(kBlock));
    }
    sink.Finish();
    const SinkCounts counts = sink.Counts();
    EXPECT_GT(counts.droppedBlocks, 0u);
    EXPECT_EQ(counts.bytesWritten + counts.droppedBytes, kBlocks * kBlock);
    EXPECT_EQ(counts.missingBlocks, 0u);

    const std::vector<unsigned char> written = collector.Bytes();
    ASSERT_EQ(written.size(), counts.bytesWritten);
    // Where each run of dropped blocks is missing in the output, from the blocks that are there.
    std::vector<SinkGap> seen;
    int expectedNumber = 0;
    for (std::size_t at = 0; at < written.size(); at += kBlock) {
        const int number = written[at];
        ASSERT_EQ(std::vector<unsigned char>(written.begin() + static_cast<std::ptrdiff_t>(at),
                                             written.begin() + static_cast<std::ptrdiff_t>(at + kBlock)),
                  std::vector<unsigned char>(kBlock, written[at]))
            << "block at " << at;
        ASSERT_GE(number, expectedNumber) << "out of order at " << at;
        if (number > expectedNumber) {
            const auto dropped = static_cast<std::uint64_t>(number - expectedNumber);
            seen.push_back(SinkGap{SinkGap::Kind::kDropped, at, dropped, dropped * kBlock});
        }
        expectedNumber = number + 1;
    }
    if (expectedNumber < kBlocks) {
        const auto dropped = static_cast<std::uint64_t>(kBlocks - expectedNumber);
        seen.push_back(SinkGap{SinkGap::Kind::kDropped, written.size(), dropped, dropped * kBlock});
    }
    const std::vector<SinkGap>& gaps = sink.GapRecords();
    ASSERT_EQ(gaps.size(), seen.size());
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_EQ(gaps[i].kind, seen[i].kind) << "gap " << i;
        EXPECT_EQ(gaps[i].offset, seen[i].offset) << "gap " << i;
        EXPECT_EQ(gaps[i].blocks, seen[i].blocks) << "gap " << i;
        EXPECT_EQ(gaps[i].bytes, seen[i].bytes) << "gap " << i;
    }
}

// Consecutive blocks go to the output together, in spans that stop at the ring's end.
TEST(BlockSink, HandsConsecutiveBlocksToTheOutputAsLargeSpans) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::size_t> spans;
    std::vector<unsigned char> written;
    constexpr std::size_t kBlock = 1000;
    constexpr std::size_t kRing = 10 * kBlock + 500;
    BlockSink sink(kRing, kNoWait, [&](const unsigned char* data, std::size_t size) {
        released.wait();
        spans.push_back(size);
        written.insert(written.end(), data, data + size);
        return true;
    });
    std::vector<unsigned char> sent;
    // The first block holds the writer; the next nine wait behind it and end 500 bytes before the
    // ring's end, so the eleventh straddles it.
    for (int number = 0; number < 11; ++number) {
        const std::vector<unsigned char> bytes = Block(kBlock, static_cast<unsigned char>(number * 3));
        if (number == 10) {
            release.set_value();
            WaitUntilWritten(sink);
        }
        sink.OnBlock(number, bytes.data(), static_cast<int>(kBlock));
        sent.insert(sent.end(), bytes.begin(), bytes.end());
    }
    sink.Finish();
    EXPECT_EQ(written, sent);
    // The writer may take the first block alone or with the others, whichever it finds.
    std::size_t spansOfTheFirstTen = 0;
    for (std::size_t total = 0; total < 10 * kBlock && spansOfTheFirstTen < spans.size();)
        total += spans[spansOfTheFirstTen++];
    EXPECT_LE(spansOfTheFirstTen, 2u) << "the blocks waiting behind the first go out in one span";
    ASSERT_GT(spans.size(), spansOfTheFirstTen);
    EXPECT_EQ(spans[spansOfTheFirstTen], 500u) << "a span stops at the ring's end";
}

TEST(BlockSink, DeliverReachesOnlyTheActiveSink) {
    Collector collector;
    const unsigned char byte = 1;
    {
        BlockSink sink(64, kNoWait, collector.Output());
        BlockSink::Deliver(0, &byte, 1);  // not active yet
        BlockSink::SetActive(&sink);
        BlockSink::Deliver(0, &byte, 1);
        sink.Finish();
        EXPECT_EQ(sink.Counts().blocks, 1u);
    }
    // The destroyed sink took itself out: nothing is reached any more.
    BlockSink::Deliver(1, &byte, 1);
    EXPECT_EQ(collector.Bytes().size(), 1u);
}

}  // namespace
