// SPDX-License-Identifier: Apache-2.0
#include "BlockSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// Holds the writer in the output until the test opens it, so a full ring is a state the test makes.
// Close it only while the writer is not in the output (all written, or before the first block).
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    // Writes through `output` once the gate is open.
    BlockSink::Output Before(BlockSink::Output output) {
        return [this, output](const unsigned char* data, std::size_t size) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                opened_.wait(lock, [this] { return open_; });
            }
            return output(data, size);
        };
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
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
    EXPECT_EQ(counts.waitedBlocks, 0u) << "with no rate a block that does not fit is dropped at once";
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
    for (int number = 1; number <= 5; ++number) sink.OnBlock(number, bytes.data(), 10);
    // 50 of 100 bytes are held back: the writer goes on without block 0, with no block to come.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sink.Counts().bytesWritten < 50 && std::chrono::steady_clock::now() < guard)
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

// Three driver threads of a card that is not in real time take turns with the numbers, as the simulated
// card's do: blocks that are next in number are lent and written while their thread waits, the others are
// copied into a ring small enough to fill, and their threads wait for room or for their turn (a full ring
// may hold only blocks that wait for a number a waiting thread has). Each block's memory is gone once its
// call returns. Every block comes out once and whole, none dropped; the order holds unless one thread
// ran half a ring ahead of another (then it is one gap each time, with the block written where it came).
TEST(BlockSink, DriverThreadsOfACardNotInRealTimeTakingTurnsGiveEveryBlockWhole) {
    constexpr int kThreads = 3;
    constexpr int kBlocks = 3000;
    constexpr std::size_t kBlockSize = 256;
    Collector collector;
    BlockSink sink(16 * kBlockSize, vorn_acquire::RoomWait{1.0, 2.0, std::numeric_limits<double>::infinity()},
                   collector.Output());
    std::vector<std::thread> drivers;
    for (int t = 0; t < kThreads; ++t) {
        drivers.emplace_back([&sink, t] {
            for (int number = t; number < kBlocks; number += kThreads) {
                const std::vector<unsigned char> bytes =
                    Block(kBlockSize, static_cast<unsigned char>(number));
                sink.OnBlock(number, bytes.data(), static_cast<int>(kBlockSize));
            }
        });
    }
    for (std::thread& driver : drivers) driver.join();
    sink.Finish();
    EXPECT_EQ(sink.Counts().droppedBlocks, 0u);
    const std::vector<unsigned char> written = collector.Bytes();
    ASSERT_EQ(written.size(), kBlocks * kBlockSize);
    std::map<unsigned char, int> blocksPerFirstByte;
    for (auto block = written.begin(); block != written.end(); block += kBlockSize) {
        const std::vector<unsigned char> one(block, block + kBlockSize);
        ASSERT_EQ(one, Block(kBlockSize, one[0]))
            << "block at " << block - written.begin() << " is not whole";
        ++blocksPerFirstByte[one[0]];
    }
    for (int first = 0; first < 256; ++first) {
        const int expected = kBlocks / 256 + (first < kBlocks % 256 ? 1 : 0);
        EXPECT_EQ(blocksPerFirstByte[static_cast<unsigned char>(first)], expected) << "first byte " << first;
    }
}

// A ring of many pages, which helper threads fault in while the driver's thread fills it: every byte
// reaches the output as it was delivered, on the first lap and on the next.
TEST(BlockSink, ALargeRingDeliversEveryByteWhileItsPagesAreFaultedIn) {
    constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    constexpr int kBlocks = 96;  // one and a half laps of the ring
    std::vector<std::uint64_t> sums;
    std::mutex mutex;
    std::uint64_t written = 0;
    BlockSink sink(std::size_t{64} << 20, kNoWait, [&](const unsigned char* data, std::size_t size) {
        const std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < size; ++i, ++written) {
            if (written % kBlockSize == 0) sums.push_back(0);
            sums.back() += static_cast<unsigned char>(
                data[i] ^ static_cast<unsigned char>(written / kBlockSize + written % kBlockSize));
        }
        return true;
    });
    std::vector<unsigned char> block(kBlockSize);
    for (int number = 0; number < kBlocks; ++number) {
        for (std::size_t i = 0; i < kBlockSize; ++i)
            block[i] = static_cast<unsigned char>(static_cast<std::size_t>(number) + i);
        if (number == kBlocks * 2 / 3) WaitUntilWritten(sink);  // room for the second lap
        sink.OnBlock(number, block.data(), static_cast<int>(kBlockSize));
    }
    sink.Finish();
    EXPECT_EQ(sink.Counts().droppedBlocks, 0u);
    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(written, kBlocks * kBlockSize);
    // Each byte XOR the one expected is 0 only where the block is as delivered.
    for (std::size_t b = 0; b < sums.size(); ++b) EXPECT_EQ(sums[b], 0u) << "block " << b;
}

// A ring smaller than the driver's buffers: a card slowed down to the writer never gets ahead of real time,
// so only a long hold can show how it is paced. Until then a block waits up to the longest hold (here a
// guard of 30 s, which the test never reaches: it opens the writer once the block waits); the next
// number then decides. The buffers' time is next to nothing at this rate, so any wait is long.
TEST(BlockSink, ACardOfUnknownPacingWaitsForRoomAndItsNextNumberDecidesHowLong) {
    struct Case {
        const char* what;
        int numberAfterTheHold;
        std::uint64_t droppedAfter;  // of the block that then finds the ring full
    };
    const Case cases[] = {
        {"the next number: not in real time, it waits again", 3, 0},
        {"a jump: in real time, a block that does not fit is dropped", 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gate gate;
        Collector collector;
        BlockSink sink(100, vorn_acquire::RoomWait{1e12, 2.0, 30.0}, gate.Before(collector.Output()));
        const std::vector<unsigned char> bytes = Block(40, 0);
        const auto deliverWhileHeld = [&](int number) {
            const std::uint64_t waited = sink.Counts().waitedBlocks;
            std::thread driver([&] { sink.OnBlock(number, bytes.data(), 40); });
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (sink.Counts().waitedBlocks == waited && std::chrono::steady_clock::now() < guard)
                std::this_thread::yield();
            gate.Open();
            driver.join();
            WaitUntilWritten(sink);
            gate.Close();
        };
        sink.OnBlock(0, bytes.data(), 40);
        sink.OnBlock(1, bytes.data(), 40);
        deliverWhileHeld(2);  // 20 bytes free: waits while the pacing is unknown
        EXPECT_EQ(sink.Counts().droppedBlocks, 0u);
        sink.OnBlock(c.numberAfterTheHold, bytes.data(), 40);
        sink.OnBlock(c.numberAfterTheHold + 1, bytes.data(), 40);
        if (c.droppedAfter == 0) {
            deliverWhileHeld(c.numberAfterTheHold + 2);
        } else {
            sink.OnBlock(c.numberAfterTheHold + 2, bytes.data(), 40);
            gate.Open();
        }
        sink.Finish();
        EXPECT_EQ(sink.Counts().droppedBlocks, c.droppedAfter);
        EXPECT_EQ(sink.Counts().waitedBlocks, 2u);
    }
}

// The sink holds a block for what it is allowed, then drops it, and counts the time. Three blocks of 40
// bytes into a ring of 100 while the writer is held: the third waits, and with no room it is dropped.
// The wait is real time here, but only bounds the machine cannot break are checked: the wait never ends
// before the deadline, and the time counted lies within the call.
TEST(BlockSink, ABlockThatDoesNotFitWaitsForRoomUntilItsTimeIsUpThenIsDropped) {
    struct Case {
        const char* what;
        vorn_acquire::RoomWait wait;
        double leastWait;          // seconds from the block's arrival
        double leastFromTheFirst;  // seconds from the first block's
    };
    const Case cases[] = {
        // 40 bytes buffered; the data and the buffers are due 0.16 s after the first block.
        {"the driver's buffers", {1000.0, 1.0, 0.0}, 0.04, 0.16},
        // Half a block buffered: the first block alone outruns that, so every block after it is held up to
        // the
        // longest hold, the third too, which comes too late to outrun anything itself.
        {"the longest hold once the card outran its buffers", {1e10, 0.5, 0.05}, 0.05, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gate gate;
        Collector collector;
        BlockSink sink(100, c.wait, gate.Before(collector.Output()));
        const std::vector<unsigned char> a = Block(40, 0), b = Block(40, 100), d = Block(40, 200);
        const auto start = std::chrono::steady_clock::now();
        sink.OnBlock(0, a.data(), 40);
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
        sink.OnBlock(1, b.data(), 40);
        const auto before = std::chrono::steady_clock::now();
        sink.OnBlock(2, d.data(), 40);  // 20 bytes free, and the writer holds on to the rest
        const auto after = std::chrono::steady_clock::now();
        gate.Open();
        sink.Finish();
        const SinkCounts counts = sink.Counts();
        EXPECT_EQ(counts.waitedBlocks, 1u);
        EXPECT_EQ(counts.droppedBlocks, 1u);
        EXPECT_EQ(counts.droppedBytes, 40u);
        EXPECT_GE(counts.waitSeconds, c.leastWait);
        EXPECT_LE(counts.waitSeconds, Seconds(after - before));
        EXPECT_GE(Seconds(after - start), c.leastFromTheFirst);
        std::vector<unsigned char> expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_EQ(collector.Bytes(), expected);
    }
}

TEST(BlockSink, ABlockWaitingForRoomIsTakenOnceTheWriterFreesSome) {
    Gate gate;
    Collector collector;
    // 160 bytes buffered at 8 bytes/s: the third block may wait 35 s, far longer than the test takes.
    BlockSink sink(100, vorn_acquire::RoomWait{8.0, 4.0, 0.0}, gate.Before(collector.Output()));
    const std::vector<unsigned char> a = Block(40, 0), b = Block(40, 100), d = Block(40, 200);
    sink.OnBlock(0, a.data(), 40);
    sink.OnBlock(1, b.data(), 40);
    double callSeconds = 0.0;
    std::thread driver([&] {
        const auto before = std::chrono::steady_clock::now();
        sink.OnBlock(2, d.data(), 40);
        callSeconds = Seconds(std::chrono::steady_clock::now() - before);
    });
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sink.Counts().waitedBlocks == 0 && std::chrono::steady_clock::now() < guard)
        std::this_thread::yield();
    gate.Open();
    driver.join();
    sink.Finish();
    const SinkCounts counts = sink.Counts();
    EXPECT_EQ(counts.waitedBlocks, 1u);
    EXPECT_EQ(counts.droppedBlocks, 0u);
    EXPECT_LE(counts.waitSeconds, callSeconds);
    EXPECT_LT(callSeconds, 20.0) << "woken by the room, not by its time running out";
    std::vector<unsigned char> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), d.begin(), d.end());
    EXPECT_EQ(collector.Bytes(), expected);
}

// A writer that falls behind: in each round it is held while blocks come, so the ring of four blocks fills
// and the rest wait (for almost no time at this rate) and are dropped, each one counted; then it catches
// up. The output holds the others whole, in order, with a record where each round's dropped ones were.
TEST(BlockSink, AWriterThatFallsBehindDropsAndCountsWhatItCannotTake) {
    constexpr std::size_t kBlock = 1000;
    const std::vector<std::uint64_t> droppedPerRound = {3, 0, 1, 5};
    Gate gate;
    Collector collector;
    BlockSink sink(4 * kBlock, vorn_acquire::RoomWait{1e12, 1.0, 0.0}, gate.Before(collector.Output()));
    std::vector<unsigned char> expected;
    std::vector<SinkGap> expectedGaps;
    int number = 0;
    for (const std::uint64_t dropped : droppedPerRound) {
        gate.Close();
        for (std::uint64_t i = 0; i < 4 + dropped; ++i, ++number) {
            const std::vector<unsigned char> bytes(kBlock, static_cast<unsigned char>(number));
            sink.OnBlock(number, bytes.data(), static_cast<int>(kBlock));
            if (i < 4) expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        if (dropped > 0)
            expectedGaps.push_back(
                SinkGap{SinkGap::Kind::kDropped, expected.size(), dropped, dropped * kBlock});
        gate.Open();
        WaitUntilWritten(sink);
    }
    sink.Finish();
    const SinkCounts counts = sink.Counts();
    EXPECT_EQ(counts.blocks, static_cast<std::uint64_t>(number));
    EXPECT_EQ(counts.droppedBlocks, 9u);
    EXPECT_EQ(counts.droppedBytes, 9 * kBlock);
    EXPECT_EQ(counts.waitedBlocks, 9u) << "each dropped block waited first";
    EXPECT_EQ(counts.bytesWritten, expected.size());
    EXPECT_EQ(counts.gaps, 0u);
    EXPECT_EQ(counts.missingBlocks, 0u);
    EXPECT_EQ(collector.Bytes(), expected);
    const std::vector<SinkGap>& gaps = sink.GapRecords();
    ASSERT_EQ(gaps.size(), expectedGaps.size());
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_EQ(gaps[i].kind, expectedGaps[i].kind) << "gap " << i;
        EXPECT_EQ(gaps[i].offset, expectedGaps[i].offset) << "gap " << i;
        EXPECT_EQ(gaps[i].blocks, expectedGaps[i].blocks) << "gap " << i;
        EXPECT_EQ(gaps[i].bytes, expectedGaps[i].bytes) << "gap " << i;
    }
}

// Where in the ring the spans handed to the output lay, how many came from a lent block's own memory
// instead, and whether each block's bytes came out as delivered (block n holds n + i at byte i).
class SpanWatch {
public:
    SpanWatch(std::size_t blockSize, const unsigned char* lentFrom)
        : blockSize_(blockSize), lentFrom_(lentFrom) {}
    BlockSink::Output Output() {
        return [this](const unsigned char* data, std::size_t size) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (data == lentFrom_) {
                ++lent_;
            } else {
                lowest_ = std::min(lowest_, data);
                highest_ = std::max(highest_, data + size);
            }
            for (std::size_t i = 0; i < size; ++i, ++written_) {
                const std::uint64_t block = written_ / blockSize_;
                if (data[i] != static_cast<unsigned char>(block + written_ % blockSize_)) ++wrongBytes_;
            }
            return true;
        };
    }
    std::size_t Reach() const { return static_cast<std::size_t>(highest_ - lowest_); }
    std::uint64_t Lent() const { return lent_; }
    std::uint64_t Written() const { return written_; }
    std::uint64_t WrongBytes() const { return wrongBytes_; }

private:
    const std::size_t blockSize_;
    const unsigned char* const lentFrom_;
    std::mutex mutex_;
    const unsigned char* lowest_ = reinterpret_cast<const unsigned char*>(UINTPTR_MAX);
    const unsigned char* highest_ = nullptr;
    std::uint64_t lent_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t wrongBytes_ = 0;
};

void Number(std::vector<unsigned char>& block, int number) {
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(static_cast<std::size_t>(number) + i);
}

// A card far ahead of real time (1 byte a second) is not in real time: after its first blocks it uses only
// the ring's front, however many laps it goes, and waits for room there, and a block whose number is the
// next to come is written straight from where the driver put it; a card in real time copies every block
// and uses the whole ring. Each pair of numbers comes the wrong way round, so that half of the blocks have
// a number below theirs still to come. 1.25 laps of a 256 MiB ring in blocks of 1 MiB; every byte is
// checked.
TEST(BlockSink, ACardNotInRealTimeKeepsToTheRingsFrontWritesTheNextNumbersInPlaceAndLosesNothing) {
    constexpr std::size_t kRing = std::size_t{256} << 20;
    constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    constexpr int kPairs = 160;
    constexpr double kForever = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        vorn_acquire::RoomWait wait;
        bool waitForEachPair;  // a card in real time with a writer that keeps up
        std::size_t reach;
        bool lends;
    };
    const Case cases[] = {
        {"not in real time", {1.0, 2.0, kForever}, false, vorn_acquire::RingFront::kNotRealTime, true},
        {"in real time", kNoWait, true, kRing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> even(kBlockSize), odd(kBlockSize);
        SpanWatch watch(kBlockSize, even.data());
        BlockSink sink(kRing, c.wait, watch.Output());
        for (int pair = 0; pair < kPairs; ++pair) {
            Number(odd, 2 * pair + 1);
            sink.OnBlock(2 * pair + 1, odd.data(), static_cast<int>(kBlockSize));
            Number(even, 2 * pair);
            sink.OnBlock(2 * pair, even.data(), static_cast<int>(kBlockSize));
            if (c.waitForEachPair) WaitUntilWritten(sink);
        }
        sink.Finish();
        const SinkCounts counts = sink.Counts();
        EXPECT_EQ(counts.droppedBlocks, 0u);
        EXPECT_EQ(counts.gaps, 0u);
        EXPECT_EQ(watch.Written(), 2 * kPairs * kBlockSize);
        EXPECT_EQ(watch.WrongBytes(), 0u);
        EXPECT_EQ(watch.Reach(), c.reach);
        if (c.lends) {
            // The first blocks come before the card has shown its pacing.
            EXPECT_GT(watch.Lent(), kPairs * 9u / 10);
            EXPECT_LE(watch.Lent(), static_cast<std::uint64_t>(kPairs));
        } else {
            EXPECT_EQ(watch.Lent(), 0u);
        }
    }
}

// A lent block's driver thread returns as soon as the block is written, although its entry is released
// only behind one noted before it that waits for a number the same thread delivers next (7, noted before
// 5, waits for 6). Were it to wait for the release, the card would stop there.
TEST(BlockSink, ALentBlocksThreadReturnsOnceItIsWrittenThoughAnEntryBeforeItIsHeldBack) {
    constexpr std::size_t kBlockSize = 4096;
    std::mutex mutex;
    std::vector<const unsigned char*> from;
    std::vector<unsigned char> written;
    BlockSink sink(std::size_t{1} << 20,
                   vorn_acquire::RoomWait{1.0, 2.0, std::numeric_limits<double>::infinity()},
                   [&](const unsigned char* data, std::size_t size) {
                       const std::lock_guard<std::mutex> lock(mutex);
                       from.push_back(data);
                       written.insert(written.end(), data, data + size);
                       return true;
                   });
    std::map<int, std::vector<unsigned char>> blocks;
    std::vector<unsigned char> expected;
    for (int number = 0; number <= 8; ++number) {
        blocks[number] = Block(kBlockSize, static_cast<unsigned char>(number));
        expected.insert(expected.end(), blocks[number].begin(), blocks[number].end());
    }
    for (const int number : {0, 1, 2, 3, 4, 7, 5, 6, 8})
        sink.OnBlock(number, blocks[number].data(), static_cast<int>(kBlockSize));
    sink.Finish();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(sink.Counts().gaps, 0u);
    EXPECT_NE(std::find(from.begin(), from.end(), blocks[5].data()), from.end()) << "5 was lent";
}

// A missing number holds the blocks after it back. Once the card keeps to the ring's front, half of that
// front is what may be held: were it still half the ring, the blocks held would fill the front before
// that and the card would wait for room the writer never frees. The number comes at the end, late.
TEST(BlockSink, ACardKeepingToTheFrontIsNotHeldForeverByAMissingNumber) {
    constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    constexpr int kBlocks = 200;
    Collector collector;
    BlockSink sink(std::size_t{512} << 20,
                   vorn_acquire::RoomWait{1.0, 2.0, std::numeric_limits<double>::infinity()},
                   collector.Output());
    const std::vector<unsigned char> block = Block(kBlockSize, 0);
    for (int number = 1; number <= kBlocks; ++number)
        sink.OnBlock(number, block.data(), static_cast<int>(kBlockSize));
    sink.OnBlock(0, block.data(), static_cast<int>(kBlockSize));
    sink.Finish();
    const SinkCounts counts = sink.Counts();
    EXPECT_EQ(counts.droppedBlocks, 0u);
    EXPECT_EQ(counts.bytesWritten, (kBlocks + 1) * kBlockSize);
    EXPECT_EQ(counts.gaps, 2u) << "number 0 given up on, then written where it came";
    EXPECT_EQ(counts.missingBlocks, 1u);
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
