// SPDX-License-Identifier: Apache-2.0
#include "BlockLedger.h"

#include <algorithm>

#include "RingFront.h"

namespace vorn_acquire {

// Every slot exists from the start, so SlotOf indexes without a bounds check. front_ begins as the
// whole capacity, and the order of the consumers given here is the index the other methods take.
BlockLedger::BlockLedger(std::size_t capacityBytes, CardPacing pacing, RoomWait wait,
                         std::vector<Loss> consumers)
    : capacity_(capacityBytes), pacing_(pacing), wait_(wait), front_(capacityBytes), slots_(kSlots) {
    for (const Loss loss : consumers) consumers_.push_back(Consumer{loss});
}

// Counts the block and stamps a ticket, but places nothing: next_, the slots and the ring stay
// untouched until Admit gets the ticket.
BlockLedger::Ticket BlockLedger::Arrive(std::int64_t number, const unsigned char* data, std::size_t bytes,
                                        std::uint64_t source, TimePoint now) {
    ++counts_.blocks;
    counts_.bytesReceived += bytes;
    counts_.highestNumber = std::max(counts_.highestNumber, number);
    counts_.largestBlockBytes = std::max<std::uint64_t>(counts_.largestBlockBytes, bytes);
    if (!firstSeen_) {
        firstSeen_ = true;
        first_ = now;
        // A card that waits gains nothing from a ring larger than a few blocks (tool/RingFront.h).
        if (pacing_ == CardPacing::kWaits) front_ = RingFront::ForNotRealTime(capacity_, bytes);
    }
    // A thread not seen before sets everyone's sinceNewest back to 0 and starts its own at 1,
    // which holds off giving up on the front until all of them have delivered again.
    const auto known = std::find_if(sources_.begin(), sources_.end(),
                                    [source](const Source& seen) { return seen.id == source; });
    if (known == sources_.end()) {
        for (Source& seen : sources_) seen.sinceNewest = 0;
        sources_.push_back(Source{source, number, 1});
    } else {
        known->highest = std::max(known->highest, number);
        ++known->sinceNewest;
    }
    Ticket ticket;
    ticket.number = number;
    ticket.bytes = bytes;
    ticket.data = data;
    ticket.arrival = now;
    // With any other pacing the deadline stays at TimePoint::max(), so such a block is never
    // dropped for want of room.
    if (pacing_ == CardPacing::kRealTime)
        ticket.deadline = now + wait_.Allowed(now - first_, counts_.bytesReceived, bytes);
    return ticket;
}

BlockLedger::Admission BlockLedger::Admit(Ticket& ticket, TimePoint now) {
    Admission admission;
    if (ticket.bytes > 0 && ticket.data == nullptr) {
        // Nothing to copy: the block is lost however long it waits.
        Drop(ticket);
        admission.kind = Admission::Kind::kDrop;
        return admission;
    }
    // Two numbers kSlots apart share a slot, so only numbers less than kSlots ahead of the front
    // may be noted. With next_ at 10, number 65545 (65535 ahead) is in the window; 65546 would
    // land in the slot of 10 and has to wait. The subtraction is cast only once the number is
    // known to be above next_.
    const bool late = ticket.number < next_;
    const bool atFront = late || ticket.number == next_;
    const bool inWindow = atFront || static_cast<std::uint64_t>(ticket.number - next_) < kSlots;
    // A card that waits has its next block written from its own memory: one copy less, and its thread
    // waits for the destination as it would for room.
    if (!(atFront && ticket.bytes > 0 && pacing_ == CardPacing::kWaits)) {
        if (const std::optional<std::uint64_t> reservation =
                inWindow ? Reserve(ticket.bytes) : std::nullopt) {
            ticket.reservation = *reservation;
            const Reservation& room = reservations_[*reservation - reservationBase_];
            admission.kind = Admission::Kind::kCopy;
            admission.place = room.start;
            // This may publish the block before its bytes are in the ring. Ready keeps consumers
            // off it until the caller has copied them and called Copied.
            Note(ticket, Item{ItemKind::kRing, room.start, ticket.bytes, *reservation, nullptr},
                 admission.kind);
            return admission;
        }
        // Without room the next block is lent where waiting could not bring room: every block in the ring
        // waits for it, or nothing published is left to be written before it.
        const bool lend = atFront && (pacing_ != CardPacing::kRealTime || items_.empty());
        if (!lend) {
            // Its number is held from now on: the front stops there and no give-up passes over it.
            Slot& slot = SlotOf(ticket.number);
            // A retry finds its slot already kWaiting and leaves noted_ alone, so one block is
            // counted once. A late block takes no slot, since its number is behind the front.
            if (!late && inWindow && slot.state == State::kEmpty) {
                slot = Slot{ticket.number, State::kWaiting, ticket.bytes, 0};
                ++noted_;
            }
            // With no items left, no consumer can bring room back, so only moving the front helps.
            // Afterwards this block may itself be the front and be lent, hence the fresh Admit;
            // each such round raises next_, so the recursion ends.
            if (!atFront && pacing_ != CardPacing::kWaits && items_.empty() && EveryThreadPastTheFront() &&
                GiveUpToNextNoted())
                return Admit(ticket, now);
            if (!ticket.waited) {
                ticket.waited = true;
                ++counts_.waitedBlocks;
            }
            // Tested only after Reserve has been tried, so a block that finds room on its last
            // attempt is still copied even when its deadline has passed.
            if (pacing_ == CardPacing::kRealTime && now >= ticket.deadline) {
                Drop(ticket);
                admission.kind = Admission::Kind::kDrop;
                return admission;
            }
            admission.kind = Admission::Kind::kWait;
            admission.until = ticket.deadline;
            return admission;
        }
    }
    // Lent bytes count as accepted here, copied ones in Reserve, and dropped ones nowhere;
    // GetCounts relies on that for bytesQueued.
    ticket.lent = true;
    bytesAccepted_ += ticket.bytes;
    admission.kind = Admission::Kind::kLend;
    Note(ticket, Item{ItemKind::kLent, 0, ticket.bytes, 0, ticket.data}, admission.kind);
    return admission;
}

void BlockLedger::Note(Ticket& ticket, const Item& item, Admission::Kind kind) {
    // A late number must not reach for its slot, which may by now belong to a number kSlots
    // higher: once the front has passed 1, that slot can hold 65537. The comparison of
    // slot->number below guards against the same mix-up.
    const bool late = ticket.number < next_;
    Slot* slot = late ? nullptr : &SlotOf(ticket.number);
    const bool held = slot != nullptr && slot->number == ticket.number && slot->state == State::kWaiting;
    if (late || ticket.number == next_) {
        if (held) {
            *slot = Slot{};
            --noted_;
        }
        // The position goes back in the ticket because a lent block's thread waits on
        // Retired(ticket.item).
        ticket.item = Publish(item, late);
        if (!late) {
            ++next_;
            Advance();
        }
        return;
    }
    // A block that was waiting is already in noted_; only its state changes.
    if (!held) ++noted_;
    *slot = Slot{ticket.number, kind == Admission::Kind::kDrop ? State::kDropped : State::kReserved,
                 ticket.bytes, item.reservation};
}

// A dropped block is noted like one that was placed, so its number counts as arrived and is not
// given up later as never delivered.
void BlockLedger::Drop(Ticket& ticket) {
    ++counts_.droppedBlocks;
    counts_.droppedBytes += ticket.bytes;
    Note(ticket, Item{ItemKind::kDropped, 0, ticket.bytes, 0, nullptr}, Admission::Kind::kDrop);
}

void BlockLedger::Copied(const Ticket& ticket) {
    reservations_[ticket.reservation - reservationBase_].copied = true;
}

// The time runs from arrival to return, so for a block that waited and was then copied it includes
// the copy.
void BlockLedger::Returned(const Ticket& ticket, TimePoint now) {
    if (ticket.waited || ticket.lent)
        counts_.waitSeconds += std::chrono::duration<double>(now - ticket.arrival).count();
}

// Changes nothing when the block does not fit. Otherwise head_ moves to the end of the room, and
// whatever Place passed over is freed along with this reservation. The answer is a running number,
// which stays valid as the deque's front is popped; subtracting reservationBase_ gives the index.
std::optional<std::uint64_t> BlockLedger::Reserve(std::size_t bytes) {
    const std::uint64_t place = RingFront::Place(head_, bytes, capacity_, front_);
    if (!RingFront::Fits(place, bytes, released_, capacity_)) return std::nullopt;
    reservations_.push_back(Reservation{place, place + bytes, false, false});
    head_ = place + bytes;
    bytesAccepted_ += bytes;
    return reservationBase_ + reservations_.size() - 1;
}

// Gaps are recorded before publishedBytes_ grows, so an out-of-order block's offset is where its
// own bytes begin. A late block that was dropped leaves both records.
std::uint64_t BlockLedger::Publish(const Item& item, bool late) {
    if (late) {
        ++counts_.gaps;
        Record(SinkGap::Kind::kOutOfOrder, 1, item.bytes);
    }
    if (item.kind == ItemKind::kDropped) {
        Record(SinkGap::Kind::kDropped, 1, item.bytes);
    } else {
        publishedBytes_ += item.bytes;
    }
    if (item.bytes > 0) lastBlockBytes_ = item.bytes;
    items_.push_back(item);
    return itemBase_ + items_.size() - 1;
}

void BlockLedger::Advance() {
    while (noted_ > 0) {
        Slot& slot = SlotOf(next_);
        // A block waiting at the front stops the run: it is published by its own thread's next
        // Admit, which may copy, lend or drop it.
        if (slot.state == State::kEmpty || slot.state == State::kWaiting || slot.number != next_) return;
        if (slot.state == State::kDropped) {
            Publish(Item{ItemKind::kDropped, 0, slot.bytes, 0, nullptr}, false);
        } else {
            const Reservation& room = reservations_[slot.reservation - reservationBase_];
            Publish(Item{ItemKind::kRing, room.start, slot.bytes, slot.reservation, nullptr}, false);
        }
        slot = Slot{};
        --noted_;
        ++next_;
    }
}

// Example: A has delivered twice when B first comes. A falls to 0 and B starts at 1, so A must
// deliver two more blocks and B one more, and the highest number of each must be above next_.
bool BlockLedger::EveryThreadPastTheFront() const {
    return !sources_.empty() && std::all_of(sources_.begin(), sources_.end(), [this](const Source& seen) {
        return seen.highest > next_ && seen.sinceNewest > 1;
    });
}

bool BlockLedger::GiveUpToNextNoted() {
    // A front number that is only waiting for room has arrived, so it is never given up.
    if (noted_ == 0 || (SlotOf(next_).number == next_ && SlotOf(next_).state != State::kEmpty)) return false;
    std::int64_t lowest = next_ + 1;
    while (SlotOf(lowest).number != lowest || SlotOf(lowest).state == State::kEmpty) ++lowest;
    // With next_ at 5 and 8 the lowest noted, 5, 6 and 7 are skipped; after a block of 1000 bytes
    // they are recorded as 3000 missing. No item is published for them, only the record.
    const auto skipped = static_cast<std::uint64_t>(lowest - next_);
    // Blocks are alike in size: the missing ones are taken as the one before them (or after, at the start).
    const std::uint64_t blockBytes = lastBlockBytes_ > 0 ? lastBlockBytes_ : SlotOf(lowest).bytes;
    ++counts_.gaps;
    counts_.missingBlocks += skipped;
    Record(SinkGap::Kind::kNotDelivered, skipped, skipped * blockBytes);
    next_ = lowest;
    Advance();
    return true;
}

void BlockLedger::Finish() {
    finishing_ = true;
    // One round closes one run of missing numbers. The loop also stops at a front block still
    // waiting for room; noted_ then stays above 0 and Drained stays false.
    while (GiveUpToNextNoted()) {
    }
}

bool BlockLedger::Drained(std::size_t consumer) const {
    // A consumer that skips may have a cursor below itemBase_ until its next call of Next, so the
    // cursor is raised for the comparison.
    return finishing_ && noted_ == 0 &&
           std::max(consumers_[consumer].cursor, itemBase_) == itemBase_ + items_.size();
}

// Dropped items at the cursor are stepped over and included in the take, so a take can cover items
// and carry no bytes; it still has to go through Done to move the cursor.
std::optional<BlockLedger::Take> BlockLedger::Next(std::size_t consumer) {
    Consumer& taker = consumers_[consumer];
    if (taker.cursor < itemBase_) {
        taker.skipped += itemBase_ - taker.cursor;
        taker.cursor = itemBase_;
    }
    const std::uint64_t end = itemBase_ + items_.size();
    Take take;
    take.from = taker.cursor;
    std::uint64_t position = taker.cursor;
    while (position < end && items_[position - itemBase_].kind == ItemKind::kDropped) ++position;
    if (position < end && Ready(items_[position - itemBase_])) {
        const Item& item = items_[position - itemBase_];
        ++position;
        if (item.kind == ItemKind::kLent) {
            take.lent = item.lent;
            take.lentBytes = item.bytes;
        } else {
            take.start = item.start;
            take.end = item.start + item.bytes;
            // The blocks that follow it in the ring go with it.
            for (; position < end; ++position) {
                const Item& following = items_[position - itemBase_];
                // Only bytes that lie end to end can go as one span. The first block is not held
                // to the limit, the following ones are: 12 MiB and 4 MiB go together, 12 MiB and 5
                // MiB do not.
                if (following.kind != ItemKind::kRing || !Ready(following) || following.start != take.end ||
                    take.end - take.start + following.bytes > kLargestSpan)
                    break;
                take.end += following.bytes;
            }
        }
    }
    take.to = position;
    if (take.to == take.from) return std::nullopt;
    // Until Done clears it, this mark is what keeps Retire from freeing the bytes a skipping
    // consumer is reading.
    taker.reading = true;
    taker.readingFrom = take.from;
    return take;
}

// The cursor advances even when the bytes were not taken, so a consumer that failed does not hold
// the ring. A take without bytes is no failure.
bool BlockLedger::Done(std::size_t consumer, const Take& take, bool taken) {
    Consumer& taker = consumers_[consumer];
    taker.cursor = take.to;
    taker.reading = false;
    const std::uint64_t bytes = take.end - take.start + take.lentBytes;
    taker.bytesDone += bytes;
    if (taken) {
        taker.bytesTaken += bytes;
    } else if (bytes > 0) {
        taker.failed = true;
    }
    return Retire();
}

// Example: items 10 to 19 are published, a consumer that loses nothing is at 16 and a skipping one
// reads from 12. Items 10 and 11 go now, and 12 to 15 once that read is done.
bool BlockLedger::Retire() {
    std::uint64_t lowest = itemBase_ + items_.size();
    for (const Consumer& taker : consumers_) {
        if (taker.loss == Loss::kNone) lowest = std::min(lowest, taker.cursor);
        if (taker.loss == Loss::kSkips && taker.reading) lowest = std::min(lowest, taker.readingFrom);
    }
    if (lowest <= itemBase_) return false;
    for (; itemBase_ < lowest; ++itemBase_) {
        const Item& item = items_.front();
        if (item.kind == ItemKind::kRing) reservations_[item.reservation - reservationBase_].retired = true;
        items_.pop_front();
    }
    // Room goes back in the order it was reserved: a block's room lies after the one reserved before it.
    for (; !reservations_.empty() && reservations_.front().retired; ++reservationBase_) {
        // Blocks can be published in another order than they reserved room. If 8 reserved before
        // 7, the room of 7 is only marked when its item retires and comes free once 8 has retired
        // too.
        released_ = reservations_.front().end;
        reservations_.pop_front();
    }
    return true;
}

BlockLedger::Counts BlockLedger::GetCounts() const {
    Counts counts = counts_;
    // Uses bytesDone rather than bytesTaken, so bytes the first consumer failed to take do not
    // stay queued for ever.
    counts.bytesQueued = consumers_.empty() ? 0 : bytesAccepted_ - consumers_[0].bytesDone;
    return counts;
}

void BlockLedger::Record(SinkGap::Kind kind, std::uint64_t blocks, std::uint64_t bytes) {
    // Two drops of 1000 bytes with nothing published between them become one record of 2 blocks
    // and 2000 bytes. The other kinds are not merged.
    if (kind == SinkGap::Kind::kDropped && !records_.empty() && records_.back().kind == kind &&
        records_.back().offset == publishedBytes_) {
        records_.back().blocks += blocks;
        records_.back().bytes += bytes;
        return;
    }
    records_.push_back(SinkGap{kind, publishedBytes_, blocks, bytes});
}

}  // namespace vorn_acquire
