// SPDX-License-Identifier: Apache-2.0
#include "BlockSink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

namespace vorn_acquire {
namespace {

using Clock = std::chrono::steady_clock;

// Atomic because Deliver reads it on the driver's threads while SetActive or a destructor changes
// it; the release store and acquire load let a thread that sees the pointer see the finished sink
// too.
std::atomic<BlockSink*> activeSink{nullptr};

// Keeps the consumers' order, so an index means the same consumer in the ledger and in consumers_.
std::vector<BlockLedger::Loss> LossRules(const std::vector<BlockConsumer*>& consumers) {
    std::vector<BlockLedger::Loss> rules;
    for (const BlockConsumer* consumer : consumers) rules.push_back(consumer->LossRule());
    return rules;
}

// Index 0 must be the file: Counts asks the ledger about that index for the bytes written and the
// failure.
std::vector<BlockConsumer*> FileFirst(BlockConsumer* file, std::vector<BlockConsumer*> taps) {
    taps.insert(taps.begin(), file);
    return taps;
}

}  // namespace

// Members are initialised in the order the header declares them: file_ before the list that points
// to it, that list before the ledger that takes its rules. The threads start in the body, once
// everything they use exists.
BlockSink::BlockSink(std::size_t capacityBytes, CardPacing pacing, RoomWait wait, Output output,
                     std::vector<BlockConsumer*> taps)
    : capacity_(capacityBytes),
      pacing_(pacing),
      ring_(capacityBytes),
      file_(std::move(output)),
      consumers_(FileFirst(&file_, std::move(taps))),
      ledger_(capacityBytes, pacing, wait, LossRules(consumers_)) {
    // A constructor that throws does not run ~BlockSink, and destroying a joinable std::thread
    // ends the program, so Finish must join them here.
    try {
        for (std::size_t index = 0; index < consumers_.size(); ++index)
            threads_.emplace_back(&BlockSink::Consume, this, index);
    } catch (...) {
        // A thread that cannot be had: the ones started end before the sink goes.
        Finish();
        throw;
    }
}

BlockSink::~BlockSink() {
    BlockSink* self = this;
    // Clears the pointer only if it still names this sink, so another one made active meanwhile
    // stays. A failed exchange overwrites its first argument, hence the local copy.
    activeSink.compare_exchange_strong(self, nullptr);
    Finish();
}

void BlockSink::OnBlock(int number, const unsigned char* data, int size) {
    // A negative size counts as a block of no bytes.
    const std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 0;
    const std::uint64_t source = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::unique_lock<std::mutex> lock(mutex_);
    // Noted once, before the loop; each later round asks again with the same ticket.
    BlockLedger::Ticket ticket = ledger_.Arrive(number, data, bytes, source, Clock::now());
    for (;;) {
        // Read before Admit, which may itself move the number; the comparison below depends on
        // that order.
        const std::int64_t next = ledger_.NextNumber();
        const BlockLedger::Admission admission = ledger_.Admit(ticket, Clock::now());
        // The front moved (a missing number was given up): a waiting block whose number has become the
        // next one is placed otherwise, so it asks again, and the blocks noted after the missing ones are
        // published for the consumers even when this one goes on waiting.
        if (ledger_.NextNumber() != next) {
            producers_.notify_all();
            published_.notify_all();
        }
        switch (admission.kind) {
            case BlockLedger::Admission::Kind::kCopy: {
                // The place runs on over all laps. With a capacity of 100, place 250 and 80 bytes,
                // the offset is 50: 50 bytes go to the end of the ring and 30 to its front.
                const std::size_t offset = static_cast<std::size_t>(admission.place % capacity_);
                const std::size_t first = std::min(bytes, capacity_ - offset);
                ring_.Reach(bytes > first ? capacity_ : offset + first);
                // A card that waits uses the ring's front only: the pages beyond it are never needed.
                if (pacing_ == CardPacing::kWaits && admission.place >= capacity_) ring_.StopTouchingAhead();
                // The lock is released for the copy so that other threads go on meanwhile. Copied
                // must come after both parts are in place and under the lock again, since it tells
                // the ledger that the bytes can be read.
                lock.unlock();
                std::memcpy(ring_.Data() + offset, data, first);
                std::memcpy(ring_.Data(), data + first, bytes - first);
                lock.lock();
                ledger_.Copied(ticket);
                published_.notify_all();
                ledger_.Returned(ticket, Clock::now());
                return;
            }
            case BlockLedger::Admission::Kind::kLend:
                published_.notify_all();
                // The consumers read the block where the driver put it: its thread must not return before.
                ++waiting_;
                // The condition variable is shared with threads waiting for room, so a wake-up may
                // concern another block; the predicate sends this thread back to sleep until its
                // own is retired.
                producers_.wait(lock, [&] { return ledger_.Retired(ticket.item); });
                --waiting_;
                ledger_.Returned(ticket, Clock::now());
                return;
            case BlockLedger::Admission::Kind::kDrop:
                published_.notify_all();
                ledger_.Returned(ticket, Clock::now());
                return;
            case BlockLedger::Admission::Kind::kWait:
                ++waiting_;
                // The maximum time point stands for no deadline. Neither wait has a predicate: any
                // wake-up, even a spurious one, just leads to another Admit.
                if (admission.until == BlockLedger::TimePoint::max()) {
                    producers_.wait(lock);
                } else {
                    producers_.wait_until(lock, admission.until);
                }
                --waiting_;
                break;
        }
    }
}

void BlockSink::Consume(std::size_t index) {
    BlockConsumer& consumer = *consumers_[index];
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t skipped = 0;
    for (;;) {
        const std::optional<BlockLedger::Take> take = ledger_.Next(index);
        if (!take) {
            // Next, Drained and the start of the wait share one hold of the mutex, so no change
            // made under it can slip in between and leave this thread asleep.
            if (ledger_.Drained(index)) return;
            published_.wait(lock);
            continue;
        }
        // A consumer that failed is handed nothing, yet its takes still go through Done, so the
        // ledger keeps hearing that it is finished with them.
        const bool give = !ledger_.Failed(index);
        const bool jumped = ledger_.Skipped(index) != skipped;
        skipped = ledger_.Skipped(index);
        lock.unlock();
        // Told before the bytes that follow the jump, and outside the lock, as is Take, so a slow
        // consumer does not hold up the driver's threads.
        if (give && jumped) consumer.Skipped();
        const bool taken = give && Hand(consumer, *take);
        lock.lock();
        if (ledger_.Done(index, *take, taken)) producers_.notify_all();
    }
}

// Runs without the mutex. With a capacity of 100, a take from 250 to 330 becomes two calls: 50
// bytes at offset 50, then 30 at offset 0. A refusal ends the loop, and the whole take is reported
// as not taken.
bool BlockSink::Hand(BlockConsumer& consumer, const BlockLedger::Take& take) const {
    if (take.lent != nullptr) return consumer.Take(take.lent, take.lentBytes);
    for (std::uint64_t from = take.start; from < take.end;) {
        const std::size_t offset = static_cast<std::size_t>(from % capacity_);
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(take.end - from, capacity_ - offset));
        if (!consumer.Take(ring_.Data() + offset, length)) return false;
        from += length;
    }
    return true;
}

void BlockSink::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ledger_.Finish();
    }
    published_.notify_all();
    for (std::thread& thread : threads_) {
        // Lets Finish run again, as it does when the destructor follows an explicit call.
        if (thread.joinable()) thread.join();
    }
}

SinkCounts BlockSink::Counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const BlockLedger::Counts ledger = ledger_.GetCounts();
    SinkCounts counts;
    counts.blocks = ledger.blocks;
    counts.bytesReceived = ledger.bytesReceived;
    counts.bytesWritten = ledger_.BytesTaken(0);
    counts.bytesQueued = ledger.bytesQueued;
    counts.droppedBlocks = ledger.droppedBlocks;
    counts.droppedBytes = ledger.droppedBytes;
    counts.waitedBlocks = ledger.waitedBlocks;
    counts.waitingBlocks = waiting_;
    counts.waitSeconds = ledger.waitSeconds;
    counts.gaps = ledger.gaps;
    counts.missingBlocks = ledger.missingBlocks;
    counts.highestNumber = ledger.highestNumber;
    counts.largestBlockBytes = ledger.largestBlockBytes;
    counts.outputFailed = ledger_.Failed(0);
    return counts;
}

void BlockSink::SetActive(BlockSink* sink) { activeSink.store(sink, std::memory_order_release); }

void BlockSink::Deliver(int number, const unsigned char* data, int size) {
    BlockSink* sink = activeSink.load(std::memory_order_acquire);
    // With no active sink the block is ignored and counted nowhere.
    if (sink != nullptr) sink->OnBlock(number, data, size);
}

}  // namespace vorn_acquire
