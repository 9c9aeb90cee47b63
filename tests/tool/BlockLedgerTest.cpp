// SPDX-License-Identifier: Apache-2.0
// The recording engine's decisions, one call at a time: no thread, no sleep, the time passed in.
#include "BlockLedger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn_acquire {
// Lets EXPECT_EQ compare vectors of records. It has to stand in SinkGap's own namespace, because
// the comparison inside std::vector finds it through the argument's type and wouldn't see one in
// the unnamed namespace below.
bool operator==(const SinkGap& a, const SinkGap& b) {
    return a.kind == b.kind && a.offset == b.offset && a.blocks == b.blocks && a.bytes == b.bytes;
}
}  // namespace vorn_acquire

namespace {

using vorn_acquire::BlockLedger;
using vorn_acquire::CardPacing;
using vorn_acquire::RoomWait;
using vorn_acquire::SinkGap;
using Kind = BlockLedger::Admission::Kind;
using Loss = BlockLedger::Loss;

// An arbitrary fixed point that the steps' milliseconds are added to, so time moves only as a case
// says.
const BlockLedger::TimePoint kStart{std::chrono::seconds(100)};
// Every block points at these same bytes, so content can't identify a block; Play goes by its
// place instead.
const unsigned char kBytes[64] = {};

// One step of a case: block `number` arrives from thread `source` (and is admitted), or the consumers act.
struct Step {
    // kArrive makes a new ticket and asks for admission at once; kRetry asks again with a ticket
    // that was told to wait. kTake drains the consumer, and kFinish ends the ledger's input first
    // and then drains it.
    enum class Do { kArrive, kRetry, kTake, kFinish } what;
    std::int64_t number = 0;
    std::uint64_t source = 0;
    Kind expected = Kind::kCopy;  // kArrive and kRetry: what the block is told
    int atMs = 0;
};

Step Arrive(std::int64_t number, std::uint64_t source, Kind expected, int atMs = 0) {
    return {Step::Do::kArrive, number, source, expected, atMs};
}
// The source is left at 0 because Play looks the ticket up by its number and doesn't read it.
Step Retry(std::int64_t number, Kind expected, int atMs = 0) {
    return {Step::Do::kRetry, number, 0, expected, atMs};
}
Step TakeAll() { return {Step::Do::kTake}; }
Step Finish() { return {Step::Do::kFinish}; }

// Runs the steps on a ring of 100 bytes with blocks of 40 (two fit), each copy done at once, and one
// consumer that loses nothing: the order in which it got the blocks (told apart by where each lay), the
// records and the counts.
struct Outcome {
    // Block numbers in the order the consumer received them, which may differ from the order of
    // arrival.
    std::vector<std::int64_t> taken;
    std::vector<SinkGap> records;
    BlockLedger::Counts counts;
};

Outcome Play(CardPacing pacing, RoomWait wait, const std::vector<Step>& steps) {
    BlockLedger ledger(100, pacing, wait, {Loss::kNone});
    std::vector<BlockLedger::Ticket> tickets;
    std::vector<std::pair<std::uint64_t, std::int64_t>> where;  // ring position or lent item -> number
    Outcome outcome;
    // Asks the ledger about one block and checks the answer. Waiting or dropped blocks get no
    // entry in `where`, so they can't turn up in the outcome unless a later retry admits them.
    const auto admit = [&](BlockLedger::Ticket& ticket, const Step& step) {
        const BlockLedger::Admission admission =
            ledger.Admit(ticket, kStart + std::chrono::milliseconds(step.atMs));
        EXPECT_EQ(admission.kind, step.expected) << "block " << step.number;
        if (admission.kind == Kind::kCopy) {
            // Reports the copy as complete although no bytes move: the ledger is handed no ring
            // memory here, so its bookkeeping can be tested alone.
            ledger.Copied(ticket);
            where.emplace_back(admission.place, ticket.number);
        }
        // A lent block has no ring position. Its item number is stored inverted, which keeps it
        // apart from the small ring positions in the same list.
        if (admission.kind == Kind::kLend) where.emplace_back(~ticket.item, ticket.number);
    };
    for (const Step& step : steps) {
        switch (step.what) {
            case Step::Do::kArrive:
                tickets.push_back(ledger.Arrive(step.number, kBytes, 40, step.source,
                                                kStart + std::chrono::milliseconds(step.atMs)));
                admit(tickets.back(), step);
                break;
            case Step::Do::kRetry:
                // The original ticket is used again, since admission takes it by reference and a
                // new arrival would count as another block.
                for (BlockLedger::Ticket& ticket : tickets) {
                    if (ticket.number == step.number) admit(ticket, step);
                }
                break;
            case Step::Do::kFinish:
                // Falls through to the draining loop, so whatever finishing releases from behind a
                // gap is collected as well.
                ledger.Finish();
                [[fallthrough]];
            case Step::Do::kTake:
                while (const std::optional<BlockLedger::Take> take = ledger.Next(0)) {
                    // One take may cover several neighbouring blocks: a range from 0 to 80 lists
                    // those placed at 0 and at 40. Entries stay in `where` for the whole case, so
                    // this relies on positions counting on when the ring wraps; a repeated
                    // position would list an old block again.
                    for (const auto& [key, number] : where) {
                        const bool lentHere = take->lent != nullptr && key == ~take->from;
                        const bool inRing = take->lent == nullptr && key >= take->start && key < take->end;
                        if (lentHere || inRing) outcome.taken.push_back(number);
                    }
                    // Gives the room back. Until then the blocks count as in use and a waiting one
                    // isn't admitted.
                    ledger.Done(0, *take, true);
                }
                break;
        }
    }
    outcome.records = ledger.Records();
    outcome.counts = ledger.GetCounts();
    return outcome;
}

// One delivery pattern and what must come of it. In a record the offset is the place in the output
// where the blocks are missing or out of order: with blocks of 40, a gap after block 0 lies at 40,
// and two missing blocks make 80 bytes.
struct Case {
    const char* name;
    CardPacing pacing;
    RoomWait wait;
    std::vector<Step> steps;
    std::vector<std::int64_t> taken;
    std::vector<SinkGap> records;
    std::uint64_t dropped;
    std::uint64_t missing;
};

// The cases differ in who could still bring a missing number. Blocks 2 and 3 fill 80 of the 100
// bytes, so block 4 finds no room. If one thread delivered them all, number 1 can't come any more
// and is given up at offset 40; if thread 1 has only delivered block 0, it may still bring number
// 1, and block 4 waits.
TEST(BlockLedger, EachDeliveryPatternGivesTheBlocksInNumberOrderAndCountsWhatIsLost) {
    // The third block of 40 comes 10 ms after the first: it may wait until the data and a bufferful are due.
    const RoomWait realTime{1000.0, 1.0};
    // In the real-time case block 2 still waits at 159 ms and is dropped at 160 ms, leaving a
    // record at offset 80 behind two blocks of 40. Block 3 arrives at that moment with a wait of
    // its own and is copied once the consumer has made room. In the last case number 1 comes after
    // being given up: it is written at 80, behind blocks 0 and 2, and still counts as missing.
    const Case cases[] = {
        {"out of order from two threads: published in order",
         CardPacing::kUnknown,
         {},
         {Arrive(1, 2, Kind::kCopy), Arrive(0, 1, Kind::kCopy), TakeAll()},
         {0, 1},
         {},
         0,
         0},
        {"a card that waits has its next block lent, the others copied",
         CardPacing::kWaits,
         {},
         {Arrive(1, 2, Kind::kCopy), Arrive(0, 1, Kind::kLend), Arrive(2, 1, Kind::kLend), TakeAll()},
         {0, 1, 2},
         {},
         0,
         0},
        {"a thread still behind the missing number keeps it from being given up",
         CardPacing::kUnknown,
         {},
         {Arrive(0, 1, Kind::kCopy), TakeAll(), Arrive(2, 2, Kind::kCopy), Arrive(3, 2, Kind::kCopy),
          Arrive(4, 2, Kind::kWait), Retry(4, Kind::kWait), Arrive(1, 1, Kind::kLend), TakeAll(),
          Retry(4, Kind::kCopy), TakeAll()},
         {0, 1, 2, 3, 4},
         {},
         0,
         0},
        {"every thread past a number not come and the ring full behind it: given up, once",
         CardPacing::kUnknown,
         {},
         {Arrive(0, 1, Kind::kCopy), TakeAll(), Arrive(2, 1, Kind::kCopy), Arrive(3, 1, Kind::kCopy),
          Arrive(4, 1, Kind::kLend), Finish()},
         {0, 2, 3, 4},
         {{SinkGap::Kind::kNotDelivered, 40, 1, 40}},
         0,
         1},
        {"a waiting block's number is never given up with the one before it",
         CardPacing::kUnknown,
         {},
         {Arrive(2, 1, Kind::kCopy), Arrive(3, 1, Kind::kCopy), Arrive(1, 1, Kind::kLend), Finish()},
         {1, 2, 3},
         {{SinkGap::Kind::kNotDelivered, 0, 1, 40}},
         0,
         1},
        {"a card that waits: a full ring never gives a number up before the end",
         CardPacing::kWaits,
         {},
         {Arrive(0, 1, Kind::kLend), TakeAll(), Arrive(2, 2, Kind::kCopy), Arrive(3, 2, Kind::kCopy),
          Arrive(4, 2, Kind::kWait), Retry(4, Kind::kWait), Arrive(1, 1, Kind::kLend), TakeAll(),
          Retry(4, Kind::kLend), TakeAll()},
         {0, 1, 2, 3, 4},
         {},
         0,
         0},
        {"a card in real time: the block waits until its time is up, then is dropped where it was",
         CardPacing::kRealTime,
         realTime,
         {Arrive(0, 1, Kind::kCopy), Arrive(1, 1, Kind::kCopy), Arrive(2, 1, Kind::kWait, 10),
          Retry(2, Kind::kWait, 159), Retry(2, Kind::kDrop, 160), Arrive(3, 1, Kind::kWait, 160), TakeAll(),
          Retry(3, Kind::kCopy, 161), Finish()},
         {0, 1, 3},
         {{SinkGap::Kind::kDropped, 80, 1, 40}},
         1,
         0},
        {"numbers a single thread skips are missing at the end, sized as the block before",
         CardPacing::kUnknown,
         {},
         {Arrive(0, 1, Kind::kCopy), TakeAll(), Arrive(3, 1, Kind::kCopy), Finish()},
         {0, 3},
         {{SinkGap::Kind::kNotDelivered, 40, 2, 80}},
         0,
         2},
        {"a number that had gone by is written where it comes",
         CardPacing::kUnknown,
         {},
         {Arrive(0, 1, Kind::kCopy), Arrive(2, 1, Kind::kCopy), Finish(), Arrive(1, 2, Kind::kCopy),
          TakeAll()},
         {0, 2, 1},
         {{SinkGap::Kind::kNotDelivered, 40, 1, 40}, {SinkGap::Kind::kOutOfOrder, 80, 1, 40}},
         0,
         1},
    };
    for (const Case& c : cases) {
        // Puts the case's name on each failure below, including those reported inside Play, which
        // know just the block number.
        SCOPED_TRACE(c.name);
        const Outcome outcome = Play(c.pacing, c.wait, c.steps);
        EXPECT_EQ(outcome.taken, c.taken);
        EXPECT_EQ(outcome.records, c.records);
        EXPECT_EQ(outcome.counts.droppedBlocks, c.dropped);
        EXPECT_EQ(outcome.counts.missingBlocks, c.missing);
    }
}

// A consumer that skips holds only what it reads: while it is idle the file's progress alone gives room
// back; while it reads, the block it reads stays, and it then passes over what the file is done with.
TEST(BlockLedger, AConsumerThatSkipsNeverCostsTheFileABlock) {
    // Consumer 0 plays the file, which may lose nothing, and consumer 1 the view, which may skip.
    // The place in this list is the index that Next, Done, Skipped and BytesTaken are given.
    BlockLedger ledger(100, CardPacing::kRealTime, RoomWait{1000.0, 1.0}, {Loss::kNone, Loss::kSkips});
    std::vector<BlockLedger::Ticket> tickets;
    const auto admit = [&](BlockLedger::Ticket& ticket) {
        // The time stays at kStart, so no wait can run out and the answer depends on room alone.
        const BlockLedger::Admission admission = ledger.Admit(ticket, kStart);
        if (admission.kind == Kind::kCopy) ledger.Copied(ticket);
        return admission.kind;
    };
    // All three blocks arrive before the first is admitted; a block's index in `tickets` is its
    // number.
    for (std::int64_t number = 0; number < 3; ++number)
        tickets.push_back(ledger.Arrive(number, kBytes, 40, 1, kStart));
    ASSERT_EQ(admit(tickets[0]), Kind::kCopy);
    ASSERT_EQ(admit(tickets[1]), Kind::kCopy);
    // The view must take its blocks before the file finishes with them. That makes it a busy
    // consumer, whose blocks have to stay although it is allowed to skip.
    const std::optional<BlockLedger::Take> viewed = ledger.Next(1);
    ASSERT_TRUE(viewed);
    const std::optional<BlockLedger::Take> written = ledger.Next(0);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->end - written->start, 80u);
    ledger.Done(0, *written, true);
    // The file is done with its 80 bytes here, so only the view holds them: 80 + 40 doesn't fit
    // into 100.
    EXPECT_EQ(admit(tickets[2]), Kind::kWait) << "the blocks the view reads are still in use";
    ledger.Done(1, *viewed, true);
    EXPECT_EQ(admit(tickets[2]), Kind::kCopy) << "room came back once the view was done";
    const std::optional<BlockLedger::Take> file = ledger.Next(0);
    ASSERT_TRUE(file);
    ledger.Done(0, *file, true);
    // The view was idle meanwhile: the block the file finished is passed over.
    EXPECT_FALSE(ledger.Next(1));
    // Just block 2 is skipped, as the view had read the first two; the file got all three, 3 x 40
    // = 120 bytes.
    EXPECT_EQ(ledger.Skipped(1), 1u);
    EXPECT_EQ(ledger.BytesTaken(0), 120u);
}

}  // namespace
