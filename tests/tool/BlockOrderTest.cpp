// SPDX-License-Identifier: Apache-2.0
#include "BlockOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using vorn_acquire::BlockOrder;
using vorn_acquire::NotedBlock;
using vorn_acquire::SinkGap;

// Notes blocks one after another in a ring as the sink's driver thread does, and runs the order as its
// writer does, telling which blocks each run wrote.
class Writer {
public:
    explicit Writer(std::size_t ringBytes)
        : index_(BlockOrder::kIndexSlots), order_(index_.data(), ringBytes) {}

    void Note(std::int64_t number, std::uint64_t bytes) {
        index_[noted_++ % BlockOrder::kIndexSlots] = NotedBlock{number, head_, bytes, 0};
        numberAt_[head_] = number;
        head_ += bytes;
    }
    void NoteDropped(std::int64_t number, std::uint64_t bytes) {
        index_[noted_++ % BlockOrder::kIndexSlots] = NotedBlock{number, head_, 0, bytes};
    }
    // A block left in the driver's memory, written from there.
    void Lend(std::int64_t number, std::uint64_t bytes) {
        const unsigned char* memory = driverMemory_ + lentNumber_.size();
        index_[noted_++ % BlockOrder::kIndexSlots] = NotedBlock{number, head_, bytes, 0, memory};
        lentNumber_[memory] = number;
    }
    // A block dropped while the index was full: it leaves no entry.
    void DropUnindexed() { ++unindexedDrops_; }

    // Runs the order until it has nothing to write. Each step as the numbers of the blocks it wrote,
    // joined by '+', '~' and the number for a lent block, or '-' for a step that wrote no bytes; steps
    // separated by spaces.
    std::string Run(bool finishing = false) {
        std::string written;
        while (const std::optional<BlockOrder::Step> step = order_.Next(noted_, finishing, unindexedDrops_)) {
            steps_.push_back(*step);
            if (!written.empty()) written += ' ';
            if (step->lent != nullptr) {
                written += '~' + std::to_string(lentNumber_.at(step->lent));
                continue;
            }
            if (step->start == step->end) written += '-';
            for (auto at = numberAt_.lower_bound(step->start); at != numberAt_.end() && at->first < step->end;
                 ++at) {
                if (at->first != step->start) written += '+';
                written += std::to_string(at->second);
            }
        }
        return written;
    }

    const BlockOrder& Order() const { return order_; }
    const std::vector<BlockOrder::Step>& Steps() const { return steps_; }

private:
    std::vector<NotedBlock> index_;
    BlockOrder order_;
    std::uint64_t noted_ = 0;
    std::uint64_t head_ = 0;
    std::uint64_t unindexedDrops_ = 0;
    std::map<std::uint64_t, std::int64_t> numberAt_;  // by where each block's bytes start
    unsigned char driverMemory_[64] = {};             // where lent blocks lie, a byte each
    std::map<const unsigned char*, std::int64_t> lentNumber_;
    std::vector<BlockOrder::Step> steps_;
};

std::string Describe(const SinkGap& gap) {
    const char* kind = gap.kind == SinkGap::Kind::kDropped        ? "dropped"
                       : gap.kind == SinkGap::Kind::kNotDelivered ? "not delivered"
                                                                  : "out of order";
    return std::string(kind) + " at " + std::to_string(gap.offset) + ": " + std::to_string(gap.blocks) +
           (gap.blocks == 1 ? " block, " : " blocks, ") + std::to_string(gap.bytes) + " bytes";
}

// The writer runs after each block, then once more at the end. A ring of 100 bytes: a missing number is
// given up on once 50 bytes wait behind it.
TEST(BlockOrder, WritesEachNumberWhenItsTurnComesAndGivesUpOnOnesThatDoNotCome) {
    struct Case {
        const char* what;
        std::uint64_t blockBytes;
        std::vector<std::int64_t> numbers;
        std::vector<std::string> written;  // after each block, then at the end
        std::uint64_t gaps, missing;
    };
    const std::int64_t top = std::numeric_limits<int>::max();
    const std::int64_t bottom = std::numeric_limits<int>::min();
    const std::string topLess1 = std::to_string(top - 1), topS = std::to_string(top),
                      bottomS = std::to_string(bottom), bottomMore1 = std::to_string(bottom + 1);
    const Case cases[] = {
        {"in order", 10, {0, 1, 2}, {"0", "1", "2", ""}, 0, 0},
        {"each pair swapped: held back until the one before it",
         10,
         {1, 0, 3, 2},
         {"", "0 1", "", "2 3", ""},
         0,
         0},
        {"a number that does not come is given up on at the end", 10, {0, 2, 3}, {"0", "", "", "2+3"}, 1, 1},
        {"the first numbers never came", 10, {2, 3}, {"", "", "2+3"}, 1, 2},
        {"or once half the ring waits behind it",
         10,
         {1, 2, 3, 4, 5},
         {"", "", "", "", "1+2+3+4+5", ""},
         1,
         1},
        {"a repeat is written where it comes", 10, {0, 1, 1, 2}, {"0", "1", "1", "2", ""}, 1, 0},
        {"a block given up on that comes late is written where it comes",
         50,
         {0, 2, 3, 1, 4},
         {"0", "2", "3", "1", "4", ""},
         2,
         1},
        {"a count that starts over goes on from its new start",
         50,
         {0, 1, 2, 100000, 100001, 0, 1, 2},
         {"0", "1", "2", "100000", "100001", "0", "1", "2", ""},
         2,
         99997},
        {"a count that wraps",
         50,
         {top - 1, top, bottom, bottom + 1},
         {topLess1, topS, bottomS, bottomMore1, ""},
         2,
         static_cast<std::uint64_t>(top) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer writer(100);
        std::vector<std::string> written;
        for (const std::int64_t number : c.numbers) {
            writer.Note(number, c.blockBytes);
            written.push_back(writer.Run());
        }
        written.push_back(writer.Run(true));
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(writer.Order().Gaps(), c.gaps);
        EXPECT_EQ(writer.Order().MissingBlocks(), c.missing);
    }
}

// Blocks noted while the writer was busy, then one run: consecutive numbers that lie one after another
// in the ring go out together, up to the largest span.
TEST(BlockOrder, HandsConsecutiveBlocksOutAsOneSpanUpToItsBound) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    struct Case {
        const char* what;
        std::uint64_t blockBytes;
        std::vector<std::int64_t> numbers;  // a negative one: the block of that number, dropped
        std::string written;
    };
    const Case cases[] = {
        {"four blocks make the largest span", 4 * MiB, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "0+1+2+3 4+5+6+7 8+9"},
        {"a block larger than the rest of the span starts the next", 5 * MiB, {0, 1, 2, 3, 4}, "0+1+2 3+4"},
        {"a span ends where the numbers do not follow on", MiB, {0, 1, 3, 2, 4}, "0+1 2 3 4"},
        {"or at a dropped block", MiB, {0, -1, 2, 3}, "0 - 2+3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer writer(std::size_t{1} << 30);
        for (const std::int64_t number : c.numbers) {
            if (number < 0) {
                writer.NoteDropped(-number, c.blockBytes);
            } else {
                writer.Note(number, c.blockBytes);
            }
        }
        EXPECT_EQ(writer.Run(), c.written);
    }
}

// Room comes back only for the written blocks at the front of the index: a block that waits for its
// turn holds the room of every block noted after it.
TEST(BlockOrder, GivesBackTheRoomOfTheWrittenBlocksAtTheFront) {
    Writer writer(100);
    writer.Note(2, 10);
    writer.Note(0, 10);
    EXPECT_EQ(writer.Run(), "0");
    writer.Note(1, 10);
    EXPECT_EQ(writer.Run(), "1 2");
    const std::vector<BlockOrder::Step>& steps = writer.Steps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].releasedEntries, 0u) << "block 2, noted first, is not written yet";
    EXPECT_EQ(steps[0].releasedBytes, 0u);
    EXPECT_EQ(steps[1].releasedEntries, 0u);
    EXPECT_EQ(steps[2].releasedEntries, 3u);
    EXPECT_EQ(steps[2].releasedBytes, 30u);
    EXPECT_EQ(writer.Order().ReleasedEntries(), 3u);
}

// A lent block goes to the output alone and from the driver's memory; it takes no room in the ring, yet
// counts in the output's offsets; held for a missing number, it makes the order give up on that number.
TEST(BlockOrder, WritesALentBlockAloneAndNeverHoldsItForAMissingNumber) {
    Writer writer(100);
    writer.Note(0, 10);
    writer.Note(1, 10);
    writer.Lend(2, 10);
    writer.Note(3, 10);
    writer.Note(4, 10);
    EXPECT_EQ(writer.Run(), "0+1 ~2 3+4");
    const std::vector<BlockOrder::Step>& steps = writer.Steps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].end - steps[1].start, 10u);
    EXPECT_EQ(steps[1].lentEntry, 2u);
    EXPECT_EQ(steps[1].releasedEntries, 3u);
    EXPECT_EQ(steps[1].releasedBytes, 20u) << "the lent block gives back no ring bytes";
    EXPECT_EQ(steps[2].releasedBytes, 40u);

    writer.Lend(6, 10);
    EXPECT_EQ(writer.Run(), "~6") << "not held back for number 5";
    writer.Note(5, 10);
    EXPECT_EQ(writer.Run(), "5");
    const std::vector<SinkGap>& records = writer.Order().Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Describe(records[0]), "not delivered at 50: 1 block, 10 bytes");
    EXPECT_EQ(Describe(records[1]), "out of order at 60: 1 block, 10 bytes");
}

// Where in the output blocks are missing or out of order. The writer runs after each block and at the end,
// or only at the end (all the blocks noted while it was busy).
TEST(BlockOrder, RecordsEachPlaceWhereBlocksAreMissingOrOutOfOrder) {
    struct Arrival {
        enum { kNoted, kDropped, kUnindexed } how;
        std::int64_t number;
        std::uint64_t bytes;
    };
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        std::vector<std::string> records;  // as Describe puts them
        std::uint64_t gaps, missing;
        bool onlyAtTheEnd = false;
    };
    const Case cases[] = {
        {"none", {{Arrival::kNoted, 0, 10}, {Arrival::kNoted, 1, 10}}, {}, 0, 0},
        {"a dropped block",
         {{Arrival::kNoted, 0, 10}, {Arrival::kDropped, 1, 10}, {Arrival::kNoted, 2, 10}},
         {"dropped at 10: 1 block, 10 bytes"},
         0,
         0},
        {"drops one after another are one record",
         {{Arrival::kNoted, 0, 10},
          {Arrival::kDropped, 1, 10},
          {Arrival::kDropped, 2, 20},
          {Arrival::kNoted, 3, 10}},
         {"dropped at 10: 2 blocks, 30 bytes"},
         0,
         0},
        {"missing blocks are as large as the one before them",
         {{Arrival::kNoted, 0, 10}, {Arrival::kNoted, 3, 30}},
         {"not delivered at 10: 2 blocks, 20 bytes"},
         1,
         2},
        {"the block before them is the last of its span",
         {{Arrival::kNoted, 0, 10}, {Arrival::kNoted, 1, 20}, {Arrival::kNoted, 4, 10}},
         {"not delivered at 30: 2 blocks, 40 bytes"},
         1,
         2,
         true},
        {"or the one after them at the start",
         {{Arrival::kNoted, 2, 30}},
         {"not delivered at 0: 2 blocks, 60 bytes"},
         1,
         2},
        {"a block dropped for want of index room takes the first number skipped",
         {{Arrival::kNoted, 0, 10}, {Arrival::kUnindexed, 1, 10}, {Arrival::kNoted, 2, 10}},
         {"dropped at 10: 1 block, 10 bytes"},
         0,
         0},
        {"and the numbers skipped beyond it are missing",
         {{Arrival::kNoted, 0, 10}, {Arrival::kUnindexed, 1, 10}, {Arrival::kNoted, 3, 10}},
         {"dropped at 10: 1 block, 10 bytes", "not delivered at 10: 1 block, 10 bytes"},
         1,
         1},
        {"a repeat",
         {{Arrival::kNoted, 0, 10},
          {Arrival::kNoted, 1, 10},
          {Arrival::kNoted, 1, 10},
          {Arrival::kNoted, 2, 10}},
         {"out of order at 20: 1 block, 10 bytes"},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer writer(100);
        for (const Arrival& arrival : c.arrivals) {
            if (arrival.how == Arrival::kNoted) writer.Note(arrival.number, arrival.bytes);
            if (arrival.how == Arrival::kDropped) writer.NoteDropped(arrival.number, arrival.bytes);
            if (arrival.how == Arrival::kUnindexed) writer.DropUnindexed();
            if (!c.onlyAtTheEnd) writer.Run();
        }
        writer.Run(true);
        std::vector<std::string> records;
        for (const SinkGap& gap : writer.Order().Records()) records.push_back(Describe(gap));
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(writer.Order().Gaps(), c.gaps);
        EXPECT_EQ(writer.Order().MissingBlocks(), c.missing);
    }
}

// Whether the writer goes on without the next number depends only on what it holds back; BlockSink's
// own test shows it does so once that is half the ring.
TEST(BlockOrder, GivesUpOnAMissingNumberAtTheEndOrOnceHalfTheRingOrIndexIsHeldBack) {
    struct Case {
        std::uint64_t heldBlocks, heldBytes;
        bool lentHeld;
        std::size_t capacity;
        bool finishing;
        bool givesUp;
    };
    const std::uint64_t halfIndex = BlockOrder::kIndexSlots / 2;
    const Case cases[] = {
        {4, 40, false, 100, false, false},             // under half the ring: block 0 may still come
        {5, 50, false, 100, false, true},              // half the ring
        {5, 50, false, 101, false, true},              // half rounded down
        {4, 49, false, 100, false, false},             // a byte short of half
        {1, 1, false, 100, true, true},                // at the end, whatever is held
        {0, 0, false, 100, true, false},               // nothing held: nothing to go on with
        {halfIndex - 1, 0, false, 100, false, false},  // dropped blocks hold no bytes, but index slots
        {halfIndex, 0, false, 100, false, true},
        {2, 1, true, 100, false, true},  // a lent block holds its driver thread: no waiting at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlockOrder::GivesUpOnTheNextNumber(c.heldBlocks, c.heldBytes, c.lentHeld, c.capacity,
                                                     c.finishing),
                  c.givesUp)
            << c.heldBlocks << " blocks, " << c.heldBytes << " of " << c.capacity << " bytes"
            << (c.lentHeld ? ", one lent" : "") << (c.finishing ? ", finishing" : "");
    }
}

}  // namespace
