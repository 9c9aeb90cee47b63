// SPDX-License-Identifier: Apache-2.0
// The recording engine with real threads: driver threads of a test card deliver numbered blocks into a
// ring small enough to fill, and the output is checked against the card's own bytes and counts. Nothing
// depends on the machine's speed: where the ring must be full, the output waits until the driver's
// threads are all inside the sink.
#include "BlockSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using vorn_acquire::BlockSink;
using vorn_acquire::CardPacing;
using vorn_acquire::RoomWait;
using vorn_acquire::SinkCounts;
using vorn_acquire::SinkGap;

constexpr std::size_t kBlock = 4096;

// The card's block `number`: the number in its first bytes, then bytes that differ from block to block.
std::vector<unsigned char> CardBlock(std::uint64_t number) {
    std::vector<unsigned char> bytes(kBlock);
    std::memcpy(bytes.data(), &number, sizeof number);
    for (std::size_t i = sizeof number; i < kBlock; ++i)
        bytes[i] = static_cast<unsigned char>(number * 7 + i);
    return bytes;
}

// Sleeps with back-off until `done` holds; a bound only ends a hang.
template <typename Predicate>
void WaitUntil(Predicate done) {
    std::chrono::microseconds pause{50};
    for (int round = 0; round < 100000 && !done(); ++round) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds{2000});
    }
}

enum class Numbers {
    kTurns,   // block i on thread i % threads, as the simulated card's threads take turns
    kShared,  // each thread takes the next number there is
};

struct Pattern {
    const char* name;
    int threads;
    Numbers numbers;
    bool holdOneBack;  // thread 0 waits after its first block until the others can go no further
    CardPacing pacing;
    bool slowDestination;  // the output waits until every active driver thread is inside the sink
};

// The card: threads that deliver `blocks` numbered blocks, each from memory that is gone once its call
// returns.
class TestCard {
public:
    TestCard(const Pattern& pattern, int blocks) : pattern_(pattern), blocks_(blocks) {}

    void Run(BlockSink& sink) {
        std::vector<std::thread> threads;
        for (int t = 0; t < pattern_.threads; ++t)
            threads.emplace_back([this, &sink, t] { Deliver(sink, t); });
        for (std::thread& thread : threads) thread.join();
    }
    int Active() const { return pattern_.threads - finished_.load(); }
    // Whether every thread that is neither done nor held back by the card waits inside the sink.
    bool AllWait(const BlockSink& sink) const {
        return static_cast<int>(sink.Counts().waitingBlocks) >= Active() - held_.load();
    }

private:
    template <typename Predicate>
    void Hold(Predicate done) {
        held_.fetch_add(1);
        WaitUntil(done);
        held_.fetch_sub(1);
    }

    void Deliver(BlockSink& sink, int thread) {
        int delivered = 0;
        for (;;) {
            // Every thread delivers once, in turn, before any delivers again: a card that may lose blocks
            // has its numbers given up only once each of its threads has been seen (tool/BlockLedger.h).
            if (delivered == 0) Hold([&] { return started_.load() == thread; });
            if (delivered == 1) Hold([&] { return started_.load() == pattern_.threads; });
            if (pattern_.holdOneBack && thread == 0 && delivered == 1) {
                // Until the others have finished or all wait inside the sink.
                Hold([&] { return AllWait(sink); });
            }
            const int number = pattern_.numbers == Numbers::kTurns ? thread + delivered * pattern_.threads
                                                                   : next_.fetch_add(1);
            if (number >= blocks_) {
                if (delivered == 0) started_.fetch_add(1);
                break;
            }
            std::vector<unsigned char> bytes = CardBlock(static_cast<std::uint64_t>(number));
            sink.OnBlock(number, bytes.data(), static_cast<int>(bytes.size()));
            std::fill(bytes.begin(), bytes.end(), 0xEE);
            if (delivered == 0) started_.fetch_add(1);
            ++delivered;
        }
        finished_.fetch_add(1);
    }

    const Pattern pattern_;
    const int blocks_;
    std::atomic<int> next_{0};
    std::atomic<int> finished_{0};
    std::atomic<int> started_{0};  // threads that delivered their first block
    std::atomic<int> held_{0};     // threads the card holds back now
};

// The output's bytes, taken block by block: the numbers found, in file order; false if a block differs
// from the card's.
bool ReadBlocks(const std::vector<unsigned char>& file, std::vector<std::uint64_t>& numbers) {
    if (file.size() % kBlock != 0) return false;
    for (std::size_t at = 0; at < file.size(); at += kBlock) {
        std::uint64_t number = 0;
        std::memcpy(&number, file.data() + at, sizeof number);
        const std::vector<unsigned char> expected = CardBlock(number);
        if (!std::equal(expected.begin(), expected.end(), file.begin() + static_cast<std::ptrdiff_t>(at)))
            return false;
        numbers.push_back(number);
    }
    return true;
}

TEST(BlockSink, EveryDeliveryPatternGivesTheCardsBlocksInOrderWithExactCounts) {
    constexpr int kBlocks = 300;
    constexpr std::size_t kRing = 4 * kBlock + kBlock / 2;  // four blocks and a part: the ring wraps unevenly
    std::vector<Pattern> patterns;
    for (const int threads : {1, 2, 4, 8}) {
        for (const CardPacing pacing : {CardPacing::kWaits, CardPacing::kUnknown}) {
            patterns.push_back({"taking turns", threads, Numbers::kTurns, false, pacing, false});
            patterns.push_back({"interleaved", threads, Numbers::kShared, false, pacing, false});
            patterns.push_back({"to a slow destination", threads, Numbers::kTurns, false, pacing, true});
            if (threads > 1)
                patterns.push_back({"one held back", threads, Numbers::kTurns, true, pacing, true});
        }
        patterns.push_back({"in real time, to a slow destination", threads, Numbers::kTurns, false,
                            CardPacing::kRealTime, true});
    }
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(std::string(pattern.name) + ", " + std::to_string(pattern.threads) +
                     " threads, pacing " + std::to_string(static_cast<int>(pattern.pacing)));
        TestCard card(pattern, kBlocks);
        std::mutex mutex;
        std::vector<unsigned char> file;
        BlockSink* sinkSeen = nullptr;
        // A card in real time with no time to spare: a block that finds no room is dropped at once.
        BlockSink sink(kRing, pattern.pacing, RoomWait{}, [&](const unsigned char* data, std::size_t size) {
            if (pattern.slowDestination) {
                // A card in real time does not wait: the output waits until it has delivered everything.
                WaitUntil([&] {
                    return card.Active() == 0 ||
                           (pattern.pacing != CardPacing::kRealTime && card.AllWait(*sinkSeen));
                });
            }
            std::lock_guard<std::mutex> lock(mutex);
            file.insert(file.end(), data, data + size);
            return true;
        });
        sinkSeen = &sink;
        card.Run(sink);
        sink.Finish();
        const SinkCounts counts = sink.Counts();
        std::vector<std::uint64_t> numbers;
        ASSERT_TRUE(ReadBlocks(file, numbers)) << "every block whole, as the card delivered it";
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
                    std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
            << "in number order, each once";
        EXPECT_EQ(counts.blocks, static_cast<std::uint64_t>(kBlocks));
        EXPECT_EQ(counts.bytesReceived, kBlocks * kBlock);
        EXPECT_EQ(counts.gaps, 0u);

        EXPECT_EQ(counts.missingBlocks, 0u);

        EXPECT_EQ(counts.bytesWritten, file.size());
        EXPECT_EQ(counts.droppedBlocks + numbers.size(), static_cast<std::uint64_t>(kBlocks));
        EXPECT_EQ(counts.droppedBytes, counts.droppedBlocks * kBlock);
        if (pattern.pacing != CardPacing::kRealTime) {
            EXPECT_EQ(counts.droppedBlocks, 0u);
            continue;
        }
        EXPECT_GT(counts.droppedBlocks, 0u) << "the ring filled";
        // Each run of dropped numbers is one record, where the run would have been.
        std::vector<SinkGap> expected;
        std::uint64_t present = 0;
        for (std::uint64_t number = 0; number < static_cast<std::uint64_t>(kBlocks); ++number) {
            if (present < numbers.size() && numbers[present] == number) {
                ++present;
                continue;
            }
            if (!expected.empty() && expected.back().offset == present * kBlock) {
                ++expected.back().blocks;
                expected.back().bytes += kBlock;
            } else {
                expected.push_back({SinkGap::Kind::kDropped, present * kBlock, 1, kBlock});
            }
        }
        const std::vector<SinkGap>& records = sink.GapRecords();
        ASSERT_EQ(records.size(), expected.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].kind, SinkGap::Kind::kDropped);
            EXPECT_EQ(records[i].offset, expected[i].offset);
            EXPECT_EQ(records[i].blocks, expected[i].blocks);
            EXPECT_EQ(records[i].bytes, expected[i].bytes);
        }
    }
}

// The view's kind of consumer, held inside its take: meanwhile the file writes what the ring holds, and
// afterwards the view passes over what the file was done with, told so before its next take; the file
// still gets every block.
TEST(BlockSink, AConsumerThatSkipsPassesOverWhatTheFileIsDoneWith) {
    class HeldTap final : public vorn_acquire::BlockConsumer {
    public:
        Loss LossRule() const override { return Loss::kSkips; }
        bool Take(const unsigned char* data, std::size_t size) override {
            std::vector<std::uint64_t> numbers;
            EXPECT_TRUE(ReadBlocks(std::vector<unsigned char>(data, data + size), numbers));
            runs.back().insert(runs.back().end(), numbers.begin(), numbers.end());
            if (taken.fetch_add(size) == 0) WaitUntil([this] { return open.load(); });
            return true;
        }
        void Skipped() override { runs.emplace_back(); }
        std::atomic<bool> open{false};
        std::atomic<std::size_t> taken{0};
        // The block numbers taken, a run for each stretch between skips (the consumer's thread only).
        std::vector<std::vector<std::uint64_t>> runs{1};
    } tap;
    constexpr int kBlocks = 50;
    constexpr int kHeld = 6;  // blocks delivered while the view holds its first take; all fit
    std::mutex mutex;
    std::vector<unsigned char> file;
    const auto written = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return file.size();
    };
    {
        BlockSink sink(8 * kBlock, CardPacing::kUnknown, RoomWait{},
                       [&](const unsigned char* data, std::size_t size) {
                           // The view takes the first block before the file is done with it.
                           WaitUntil([&] { return tap.taken.load() > 0; });
                           std::lock_guard<std::mutex> lock(mutex);
                           file.insert(file.end(), data, data + size);
                           return true;
                       },
                       {&tap});
        const auto deliver = [&](int number) {
            const std::vector<unsigned char> bytes = CardBlock(static_cast<std::uint64_t>(number));
            sink.OnBlock(number, bytes.data(), static_cast<int>(kBlock));
        };
        deliver(0);
        WaitUntil([&] { return tap.taken.load() > 0; });  // the view holds block 0 alone
        for (int number = 1; number < kHeld; ++number) deliver(number);
        // Written and done with: bytesWritten counts what the file's consumer reported done.
        WaitUntil([&] { return sink.Counts().bytesWritten == kHeld * kBlock; });
        EXPECT_EQ(written(), kHeld * kBlock) << "the file is not held up by the view";
        tap.open.store(true);
        for (int number = kHeld; number < kBlocks; ++number) deliver(number);
        sink.Finish();
        EXPECT_EQ(sink.Counts().bytesWritten, kBlocks * kBlock);
    }
    std::vector<std::uint64_t> numbers;
    ASSERT_TRUE(ReadBlocks(file, numbers));
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kBlocks));
    EXPECT_LE(tap.taken.load(), (kBlocks - (kHeld - 1)) * kBlock)
        << "the view passed over the blocks the file wrote while it was held";
    EXPECT_GE(tap.runs.size(), 2u) << "the skip was not told";
    for (const std::vector<std::uint64_t>& run : tap.runs) {
        for (std::size_t i = 1; i < run.size(); ++i)
            EXPECT_EQ(run[i], run[i - 1] + 1) << "blocks passed over with no skip told before " << run[i];
    }
}

// A number the card never delivers is given up by the block that finds the ring full of those noted
// after it; that block goes on waiting for room, and the consumer must still be woken to write what the
// give-up published, or the card's thread and the writer wait for each other for good.
TEST(BlockSink, AGiveUpThatLeavesItsBlockWaitingWakesTheWriter) {
    std::mutex mutex;
    std::vector<unsigned char> file;
    BlockSink sink(4 * kBlock, CardPacing::kUnknown, RoomWait{},
                   [&](const unsigned char* data, std::size_t size) {
                       std::lock_guard<std::mutex> lock(mutex);
                       file.insert(file.end(), data, data + size);
                       return true;
                   });
    const auto deliver = [&](int number) {
        const std::vector<unsigned char> bytes = CardBlock(static_cast<std::uint64_t>(number));
        sink.OnBlock(number, bytes.data(), static_cast<int>(kBlock));
    };
    std::atomic<bool> delivered{false};
    std::thread card([&] {
        deliver(0);
        deliver(1);
        WaitUntil([&] { return sink.Counts().bytesWritten == 2 * kBlock; });
        for (int number = 3; number <= 7; ++number) deliver(number);  // 2 never comes; 3 to 6 fill the ring
        delivered = true;
    });
    WaitUntil([&] { return delivered.load(); });
    const bool returned = delivered.load();
    EXPECT_TRUE(returned) << "block 7 waits for room that the sleeping writer never makes";
    if (!returned) sink.Finish();  // gives everything up and wakes the writer, so the thread can end
    card.join();
    sink.Finish();
    std::vector<std::uint64_t> numbers;
    ASSERT_TRUE(ReadBlocks(file, numbers));
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{0, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(sink.Counts().gaps, 1u);
    EXPECT_EQ(sink.Counts().missingBlocks, 1u);
}

// After a failed write the rest is still taken off the ring, so the card is never held up, and it counts
// as not written.
TEST(BlockSink, AFailingOutputIsReportedAndDoesNotBlockTheCard) {
    BlockSink sink(2 * kBlock, CardPacing::kWaits, RoomWait{},
                   [](const unsigned char*, std::size_t) { return false; });
    for (int number = 0; number < 20; ++number) {
        const std::vector<unsigned char> bytes = CardBlock(static_cast<std::uint64_t>(number));
        sink.OnBlock(number, bytes.data(), static_cast<int>(kBlock));
    }
    sink.Finish();
    const SinkCounts counts = sink.Counts();
    EXPECT_TRUE(counts.outputFailed);
    EXPECT_EQ(counts.bytesWritten, 0u);
    EXPECT_EQ(counts.bytesQueued, 0u);
}

}  // namespace
