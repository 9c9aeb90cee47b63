// SPDX-License-Identifier: Apache-2.0
// The recording engine's decisions (tool/BlockSink.h states the rules): where a block goes, whether it
// must wait, when a number that has not come is given up, what each consumer takes next and which room
// goes back. Plain code: it reads no clock (the time is passed in), takes no lock, starts no thread and
// never touches the blocks' bytes; the engine calls it under its one lock and moves the bytes itself.
//
// Arrival and publication. A block that arrives is noted at once, under its number: copied into the ring
// (room reserved at the ring's head, then Copied once its bytes are in), lent (its bytes stay where the
// driver put them until every consumer is done with it), waiting for room, or dropped. Numbers are
// published in order from 0: the lowest number not yet published (the front) goes out as soon as it has
// arrived, with the noted numbers that follow it. A number below the front (a repeat, or one given up on
// that comes late) is published where it comes, an out-of-order gap. A number that has not come is given
// up (published as not delivered, one gap for the run of them) only at the end, or when a card that may
// lose blocks has filled the ring behind it while every delivery thread seen so far has gone past it.
//
// Consumers. Each has a cursor into the published items. One that loses nothing holds every item from
// its cursor on; one that skips holds only what it is reading, and passes over what the others are done
// with. An item is retired once every consumer is past it or not holding it: its ring room goes back (in
// the order the room was reserved) and a lent block's thread may return.
//
// Invariants: published items are in the order consumers get them and never change but to become ready
// (copied); a block's room lies after that of the block reserved before it; the front only grows.
#ifndef VORN_ACQUIRE_BLOCK_LEDGER_H
#define VORN_ACQUIRE_BLOCK_LEDGER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "CardPacing.h"
#include "RoomWait.h"

namespace vorn_acquire {

// A place in the output where blocks are missing, or where a block was written out of its order.
struct SinkGap {
    enum class Kind {
        kDropped,       // blocks that found no room (their bytes are known)
        kNotDelivered,  // block numbers that never came (their bytes are taken as the block before's)
        kOutOfOrder     // a block whose number had gone by, written here
    };
    Kind kind = Kind::kDropped;
    std::uint64_t offset = 0;  // bytes published before it
    std::uint64_t blocks = 0;
    std::uint64_t bytes = 0;  // missing here, or for OutOfOrder the block's
};

class BlockLedger {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Numbers noted ahead of the front, at most (by number modulo this).
    static constexpr std::size_t kSlots = 65536;
    // The most bytes one consumer takes at once: large enough that a system call costs nothing against the
    // copy, small enough that room comes back in steps of a few milliseconds.
    static constexpr std::uint64_t kLargestSpan = std::uint64_t{16} << 20;

    enum class Loss {
        kNone,   // takes every published byte; the ring waits for it
        kSkips,  // takes what is still there when it comes; never holds room it is not reading
    };

    // One arriving block, as Arrive noted it; passed back to Admit until it is placed.
    struct Ticket {
        std::int64_t number = 0;
        std::size_t bytes = 0;
        const unsigned char* data = nullptr;
        TimePoint arrival{};
        TimePoint deadline = TimePoint::max();  // when a block waiting for room is dropped
        bool waited = false;
        bool lent = false;
        std::uint64_t reservation = 0;  // kCopy: its room
        std::uint64_t item = 0;         // kLend: its place among the published items
    };

    struct Admission {
        enum class Kind {
            kCopy,  // copy the bytes to ring position `place` (modulo the capacity), then call Copied
            kLend,  // wait until Retired(ticket.item); the bytes are read from where they are
            kDrop,  // done: the block is counted as dropped
            kWait,  // wait for room until `until` (TimePoint::max(): no limit), then Admit again
        };
        Kind kind = Kind::kWait;
        std::uint64_t place = 0;
        TimePoint until = TimePoint::max();
    };

    // What a consumer takes: the published items [from, to), whose bytes are the ring's [start, end), or
    // lentBytes from lent; none for items that carry no bytes (gaps).
    struct Take {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        const unsigned char* lent = nullptr;
        std::size_t lentBytes = 0;
    };

    struct Counts {
        std::uint64_t blocks = 0;
        std::uint64_t bytesReceived = 0;
        std::uint64_t bytesQueued = 0;  // accepted and not yet taken by the first consumer
        std::uint64_t droppedBlocks = 0;
        std::uint64_t droppedBytes = 0;
        std::uint64_t waitedBlocks = 0;
        double waitSeconds = 0.0;
        std::uint64_t gaps = 0;
        std::uint64_t missingBlocks = 0;
        std::int64_t highestNumber = -1;
        std::uint64_t largestBlockBytes = 0;
    };

    // consumers: the loss rule of each, the first the one whose progress bytesQueued counts.
    BlockLedger(std::size_t capacityBytes, CardPacing pacing, RoomWait wait, std::vector<Loss> consumers);

    // A block arrives on the driver thread `source` (any value that tells the threads apart).
    Ticket Arrive(std::int64_t number, const unsigned char* data, std::size_t bytes, std::uint64_t source,
                  TimePoint now);
    Admission Admit(Ticket& ticket, TimePoint now);
    void Copied(const Ticket& ticket);
    // The block's thread returns (after kCopy's copy, kLend's retirement or kDrop): its wait is counted.
    void Returned(const Ticket& ticket, TimePoint now);
    bool Retired(std::uint64_t item) const { return item < itemBase_; }

    // The consumer's next take; empty when nothing is ready for it.
    std::optional<Take> Next(std::size_t consumer);
    // The consumer is done with `take`; `taken`: it took its bytes. True when room or a lent block went
    // back.
    bool Done(std::size_t consumer, const Take& take, bool taken);
    // Bytes the consumer took, and whether it failed to take any.
    std::uint64_t BytesTaken(std::size_t consumer) const { return consumers_[consumer].bytesTaken; }
    bool Failed(std::size_t consumer) const { return consumers_[consumer].failed; }
    // Items the consumer passed over without taking them.
    std::uint64_t Skipped(std::size_t consumer) const { return consumers_[consumer].skipped; }

    // No block comes any more: every number not come is given up, and what is noted is published.
    void Finish();
    // Finished, and the consumer has had everything.
    bool Drained(std::size_t consumer) const;

    Counts GetCounts() const;
    // In publication order. Drops one after another at one place are one record.
    const std::vector<SinkGap>& Records() const { return records_; }
    // The part of the ring in use, from its start (tool/RingFront.h).
    std::size_t Front() const { return front_; }
    // The lowest number not yet published: a block waiting for room that becomes it is placed differently.
    std::int64_t NextNumber() const { return next_; }

private:
    enum class State { kEmpty, kWaiting, kReserved, kDropped };
    struct Slot {
        std::int64_t number = -1;
        State state = State::kEmpty;
        std::size_t bytes = 0;
        std::uint64_t reservation = 0;
    };
    enum class ItemKind { kRing, kLent, kDropped, kNotDelivered };
    struct Item {
        ItemKind kind = ItemKind::kRing;
        std::uint64_t start = 0;  // kRing: its ring position
        std::size_t bytes = 0;
        std::uint64_t reservation = 0;
        const unsigned char* lent = nullptr;
    };
    struct Reservation {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        bool copied = false;
        bool retired = false;
    };
    struct Consumer {
        Loss loss = Loss::kNone;
        std::uint64_t cursor = 0;
        bool reading = false;
        std::uint64_t readingFrom = 0;
        std::uint64_t bytesTaken = 0;
        std::uint64_t bytesDone = 0;  // taken or not
        std::uint64_t skipped = 0;
        bool failed = false;
    };

    Slot& SlotOf(std::int64_t number) { return slots_[static_cast<std::size_t>(number) % kSlots]; }
    // Reserves room for `bytes` at the head; empty when it does not fit.
    std::optional<std::uint64_t> Reserve(std::size_t bytes);
    // Appends the item; `late`: its number had gone by. Answers its position.
    std::uint64_t Publish(const Item& item, bool late);
    // Publishes the noted numbers from the front on.
    void Advance();
    // Gives up the numbers from the front to the lowest one noted; false when none is noted.
    bool GiveUpToNextNoted();
    // Whether a card that may lose blocks is past the front: every thread seen has delivered a higher
    // number, and more than one block since a thread last came that had not delivered before (a thread
    // that has not delivered yet may hold the front).
    bool EveryThreadPastTheFront() const;
    bool Ready(const Item& item) const {
        return item.kind != ItemKind::kRing || reservations_[item.reservation - reservationBase_].copied;
    }
    void Drop(Ticket& ticket);
    // Notes the block as placed: published now when its number is the front or below, else noted.
    void Note(Ticket& ticket, const Item& item, Admission::Kind kind);
    void Record(SinkGap::Kind kind, std::uint64_t blocks, std::uint64_t bytes);
    bool Retire();

    const std::size_t capacity_;
    const CardPacing pacing_;
    const RoomWait wait_;
    std::size_t front_;  // the part of the ring in use
    std::vector<Slot> slots_;
    std::size_t noted_ = 0;  // slots not empty: numbers placed ahead of the front, or waiting for room
    std::int64_t next_ = 0;  // the front: the lowest number not published
    std::deque<Item> items_;
    std::uint64_t itemBase_ = 0;  // the position of items_.front(); every item below it is retired
    std::deque<Reservation> reservations_;
    std::uint64_t reservationBase_ = 0;
    std::uint64_t head_ = 0;      // ring bytes ever reserved
    std::uint64_t released_ = 0;  // ring bytes below it are free
    std::vector<Consumer> consumers_;
    // Each delivery thread seen: the highest number it delivered, and how many blocks since the last
    // thread appeared that had not delivered before.
    struct Source {
        std::uint64_t id = 0;
        std::int64_t highest = 0;
        std::uint64_t sinceNewest = 0;
    };
    std::vector<Source> sources_;
    bool firstSeen_ = false;
    TimePoint first_{};
    bool finishing_ = false;
    std::uint64_t bytesAccepted_ = 0;
    std::uint64_t publishedBytes_ = 0;
    std::uint64_t lastBlockBytes_ = 0;
    Counts counts_;
    std::vector<SinkGap> records_;
};

}  // namespace vorn_acquire

#endif
