// SPDX-License-Identifier: Apache-2.0
#include "BlockSink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace vorn_acquire {
namespace {

std::atomic<BlockSink*> activeSink{nullptr};

// Raises `highest` to `value` when that is higher; several driver threads may race.
template <typename T>
void RaiseTo(std::atomic<T>& highest, T value) {
    T seen = highest.load(std::memory_order_relaxed);
    while (value > seen && !highest.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// The producer notifies without the mutex so that it never blocks; a wake-up lost to that race
// only delays the writer by this much.
constexpr std::chrono::milliseconds kWriterPoll{5};

}  // namespace

BlockSink::BlockSink(std::size_t capacityBytes, RoomWait wait, Output output)
    : capacity_(capacityBytes),
      wait_(wait),
      front_(capacityBytes),
      ring_(capacityBytes),
      output_(std::move(output)),
      index_(new NotedBlock[BlockOrder::kIndexSlots]),
      lentWritten_(new std::atomic<bool>[BlockOrder::kIndexSlots]()),
      order_(index_.get(), capacityBytes),
      noted_(BlockOrder::kIndexSlots) {
    writer_ = std::thread(&BlockSink::WriterLoop, this);
}

BlockSink::~BlockSink() {
    BlockSink* self = this;
    activeSink.compare_exchange_strong(self, nullptr);
    Finish();
}

void BlockSink::OnBlock(int number, const unsigned char* data, int size) {
    const auto arrival = std::chrono::steady_clock::now();
    std::int64_t unset = 0;
    firstBlockNanoseconds_.compare_exchange_strong(
        unset, std::chrono::duration_cast<std::chrono::nanoseconds>(arrival.time_since_epoch()).count(),
        std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_relaxed);
    const std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 0;
    RaiseTo(highestNumber_, static_cast<std::int64_t>(number));
    RaiseTo(largestBlockBytes_, static_cast<std::uint64_t>(bytes));
    const std::uint64_t bytesThrough = bytesReceived_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    const bool mayWait = wait_.bytesPerSecond > 0.0 && (bytes == 0 || data != nullptr);
    const std::chrono::steady_clock::time_point first{
        std::chrono::nanoseconds(firstBlockNanoseconds_.load(std::memory_order_relaxed))};
    const RoomWait::Duration sinceFirst = arrival - first;
    if (mayWait) NotePacing(number, sinceFirst, bytesThrough, bytes);
    const auto sinceArrival = [arrival] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                    arrival)
            .count();
    };
    if (MayLend(data, bytes) && Lend(number, data, bytes)) {
        waitNanoseconds_.fetch_add(sinceArrival(), std::memory_order_relaxed);
        return;
    }
    if (TryAccept(number, data, bytes, !mayWait)) return;
    waitedBlocks_.fetch_add(1, std::memory_order_relaxed);
    const RoomWait::Pacing pacing = pacing_.load(std::memory_order_relaxed);
    const RoomWait::Duration allowed = wait_.Allowed(sinceFirst, bytesThrough, bytes, pacing);
    // Room another driver thread took first is waited for again, while the block's time lasts. A block
    // that may be lent (by now: the pacing may have shown meanwhile) stops waiting once its number is the
    // next: the ring may be full of blocks that wait for it.
    bool room = true;
    bool taken = false;
    while (room && !taken) {
        room = WaitForRoom(number, data, bytes, arrival, allowed);
        taken = (MayLend(data, bytes) && Lend(number, data, bytes)) || TryAccept(number, data, bytes, false);
    }
    const std::int64_t waited = sinceArrival();
    waitNanoseconds_.fetch_add(waited, std::memory_order_relaxed);
    if (pacing == RoomWait::Pacing::kUnknown) {
        // The number first: whoever sees the time sees the number it belongs to.
        heldNumber_.store(number, std::memory_order_relaxed);
        heldNanoseconds_.store(std::max<std::int64_t>(waited, 1), std::memory_order_release);
    }
    if (!taken) TryAccept(number, data, bytes, true);
}

void BlockSink::NotePacing(int number, RoomWait::Duration sinceFirst, std::uint64_t bytesThrough,
                           std::size_t bytes) {
    // Ahead of real time by more than the driver's buffers: the card does not deliver in real time.
    if (wait_.OutrunsDriverBuffers(sinceFirst, bytesThrough, bytes)) {
        if (pacing_.load(std::memory_order_relaxed) != RoomWait::Pacing::kNotRealTime &&
            pacing_.exchange(RoomWait::Pacing::kNotRealTime, std::memory_order_relaxed) !=
                RoomWait::Pacing::kNotRealTime)
            KeepToTheFront();
        return;
    }
    if (pacing_.load(std::memory_order_relaxed) != RoomWait::Pacing::kUnknown) return;
    const std::int64_t held = heldNanoseconds_.exchange(0, std::memory_order_acquire);
    if (held == 0) return;
    const bool followsOn = number == heldNumber_.load(std::memory_order_relaxed) + 1;
    const RoomWait::Pacing shown = wait_.AfterHold(std::chrono::nanoseconds(held), bytes, followsOn);
    if (shown == RoomWait::Pacing::kUnknown) return;
    RoomWait::Pacing unknown = RoomWait::Pacing::kUnknown;
    if (pacing_.compare_exchange_strong(unknown, shown, std::memory_order_relaxed) &&
        shown == RoomWait::Pacing::kNotRealTime)
        KeepToTheFront();
}

void BlockSink::KeepToTheFront() {
    front_.store(RingFront::ForNotRealTime(capacity_, largestBlockBytes_.load(std::memory_order_relaxed)),
                 std::memory_order_relaxed);
    ring_.StopTouchingAhead();
}

bool BlockSink::TryAccept(int number, const unsigned char* data, std::size_t bytes, bool mayDrop) {
    while (producerBusy_.test_and_set(std::memory_order_acquire)) {
    }
    const std::uint64_t indexHead = indexHead_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t place =
        RingFront::Place(head, bytes, capacity_, front_.load(std::memory_order_relaxed));
    const bool indexFull = indexHead - indexTail_.load(std::memory_order_acquire) == BlockOrder::kIndexSlots;
    const bool fits = !indexFull &&
                      RingFront::Fits(place, bytes, tail_.load(std::memory_order_seq_cst), capacity_) &&
                      (bytes == 0 || data != nullptr);
    if (!fits && !mayDrop) {
        producerBusy_.clear(std::memory_order_release);
        return false;
    }
    if (!fits) {
        droppedBlocks_.fetch_add(1, std::memory_order_relaxed);
        droppedBytes_.fetch_add(bytes, std::memory_order_relaxed);
    }
    if (indexFull) {
        unindexedDrops_.fetch_add(1, std::memory_order_relaxed);
    } else {
        // A dropped block is noted too, with no bytes, so that its number does not count as missing.
        const bool copies = fits && bytes > 0;
        index_[indexHead % BlockOrder::kIndexSlots] =
            NotedBlock{number, copies ? place : head, fits ? bytes : 0, fits ? 0 : bytes};
        NoteNumber(number);
        if (copies) {
            const std::size_t offset = static_cast<std::size_t>(place % capacity_);
            const std::size_t first = std::min(bytes, capacity_ - offset);
            ring_.Reach(bytes > first ? capacity_ : offset + first);
            std::memcpy(ring_.Data() + offset, data, first);
            std::memcpy(ring_.Data(), data + first, bytes - first);
            head_.store(place + bytes, std::memory_order_release);
        }
        indexHead_.store(indexHead + 1, std::memory_order_release);
        wake_.notify_one();
    }
    producerBusy_.clear(std::memory_order_release);
    return true;
}

void BlockSink::NoteNumber(int number) {
    noted_.Note(number);
    nextToNote_.store(noted_.Next(), std::memory_order_seq_cst);
}

bool BlockSink::Lend(int number, const unsigned char* data, std::size_t bytes) {
    while (producerBusy_.test_and_set(std::memory_order_acquire)) {
    }
    const std::uint64_t indexHead = indexHead_.load(std::memory_order_relaxed);
    if (indexHead - indexTail_.load(std::memory_order_acquire) == BlockOrder::kIndexSlots ||
        !noted_.IsNext(number)) {
        producerBusy_.clear(std::memory_order_release);
        return false;
    }
    const std::uint64_t slot = indexHead % BlockOrder::kIndexSlots;
    lentWritten_[slot].store(false, std::memory_order_relaxed);
    index_[slot] = NotedBlock{number, head_.load(std::memory_order_relaxed), bytes, 0, data};
    NoteNumber(number);
    indexHead_.store(indexHead + 1, std::memory_order_release);
    wake_.notify_one();
    producerBusy_.clear(std::memory_order_release);
    // The writer reads the block where the driver put it: it must not return before it is written.
    producerWaiting_.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock<std::mutex> lock(roomMutex_);
        room_.wait(lock, [&] { return lentWritten_[slot].load(std::memory_order_seq_cst); });
    }
    producerWaiting_.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

bool BlockSink::MayLend(const unsigned char* data, std::size_t bytes) const {
    return bytes > 0 && data != nullptr && wait_.WaitsWithoutLimit(pacing_.load(std::memory_order_relaxed));
}

bool BlockSink::WaitForRoom(int number, const unsigned char* data, std::size_t bytes,
                            std::chrono::steady_clock::time_point arrival, RoomWait::Duration allowed) {
    producerWaiting_.fetch_add(1, std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lock(roomMutex_);
    const auto fits = [&] {
        if (MayLend(data, bytes) && nextToNote_.load(std::memory_order_seq_cst) == number) return true;
        const std::uint64_t place = RingFront::Place(head_.load(std::memory_order_relaxed), bytes, capacity_,
                                                     front_.load(std::memory_order_relaxed));
        return RingFront::Fits(place, bytes, tail_.load(std::memory_order_seq_cst), capacity_) &&
               indexHead_.load(std::memory_order_relaxed) - indexTail_.load(std::memory_order_acquire) <
                   BlockOrder::kIndexSlots;
    };
    bool room = true;
    if (allowed == RoomWait::Duration::max()) {
        // The writer's wake-up comes with room; a turn that comes with a pacing learnt meanwhile has none
        // of its own, so it is looked for at the writer's pace.
        while (!room_.wait_for(lock, kWriterPoll, fits)) {
        }
    } else {
        room = room_.wait_until(lock, arrival + allowed, fits);
    }
    producerWaiting_.fetch_sub(1, std::memory_order_relaxed);
    return room;
}

void BlockSink::Finish() {
    if (!writer_.joinable()) return;
    finishing_.store(true, std::memory_order_release);
    wake_.notify_one();
    writer_.join();
}

SinkCounts BlockSink::Counts() const {
    SinkCounts counts;
    counts.blocks = blocks_.load(std::memory_order_relaxed);
    counts.bytesReceived = bytesReceived_.load(std::memory_order_relaxed);
    counts.bytesWritten = bytesWritten_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    counts.bytesQueued = head_.load(std::memory_order_acquire) - tail;
    counts.droppedBlocks = droppedBlocks_.load(std::memory_order_relaxed);
    counts.droppedBytes = droppedBytes_.load(std::memory_order_relaxed);
    counts.waitedBlocks = waitedBlocks_.load(std::memory_order_relaxed);
    counts.waitingBlocks = static_cast<std::uint64_t>(producerWaiting_.load(std::memory_order_relaxed));
    counts.waitSeconds = 1e-9 * static_cast<double>(waitNanoseconds_.load(std::memory_order_relaxed));
    counts.gaps = gaps_.load(std::memory_order_relaxed);
    counts.missingBlocks = missingBlocks_.load(std::memory_order_relaxed);
    counts.highestNumber = highestNumber_.load(std::memory_order_relaxed);
    counts.largestBlockBytes = largestBlockBytes_.load(std::memory_order_relaxed);
    counts.outputFailed = outputFailed_.load(std::memory_order_relaxed);
    return counts;
}

void BlockSink::SetActive(BlockSink* sink) { activeSink.store(sink, std::memory_order_release); }

void BlockSink::Deliver(int number, const unsigned char* data, int size) {
    BlockSink* sink = activeSink.load(std::memory_order_acquire);
    if (sink != nullptr) sink->OnBlock(number, data, size);
}

void BlockSink::WriterLoop() {
    for (;;) {
        const bool finishing = finishing_.load(std::memory_order_acquire);
        const std::uint64_t indexHead = indexHead_.load(std::memory_order_acquire);
        if (WriteNextBlocks(indexHead, finishing)) continue;
        // finishing was read before indexHead: everything noted before Finish() has been written.
        if (finishing && order_.ReleasedEntries() == indexHead) return;
        std::unique_lock<std::mutex> lock(wakeMutex_);
        wake_.wait_for(lock, kWriterPoll, [&] {
            return indexHead_.load(std::memory_order_acquire) != indexHead ||
                   finishing_.load(std::memory_order_acquire) != finishing;
        });
    }
}

bool BlockSink::WriteNextBlocks(std::uint64_t indexHead, bool finishing) {
    bool wrote = false;
    order_.LimitRoom(front_.load(std::memory_order_relaxed));
    while (const std::optional<BlockOrder::Step> step =
               order_.Next(indexHead, finishing, unindexedDrops_.load(std::memory_order_relaxed))) {
        gaps_.store(order_.Gaps(), std::memory_order_relaxed);
        missingBlocks_.store(order_.MissingBlocks(), std::memory_order_relaxed);
        if (step->end > step->start && !Write(*step)) outputFailed_.store(true, std::memory_order_relaxed);
        // Before Release's look for waiting producers, as tail_ is.
        if (step->lent != nullptr)
            lentWritten_[step->lentEntry % BlockOrder::kIndexSlots].store(true, std::memory_order_seq_cst);
        Release(*step);
        wrote = true;
    }
    return wrote;
}

bool BlockSink::Write(const BlockOrder::Step& step) {
    // After a failed write the rest is still consumed, so producers keep finding room; it is counted as lost.
    bool ok = !outputFailed_.load(std::memory_order_relaxed);
    if (step.lent != nullptr) {
        const std::size_t length = static_cast<std::size_t>(step.end - step.start);
        ok = ok && output_(step.lent, length);
        if (ok) bytesWritten_.fetch_add(length, std::memory_order_relaxed);
        return ok;
    }
    std::uint64_t from = step.start;
    const std::uint64_t to = step.end;
    while (from < to) {
        const std::size_t offset = static_cast<std::size_t>(from % capacity_);
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, capacity_ - offset));
        if (ok) {
            ok = output_(ring_.Data() + offset, length);
            if (ok) bytesWritten_.fetch_add(length, std::memory_order_relaxed);
        }
        from += length;
    }
    return ok;
}

void BlockSink::Release(const BlockOrder::Step& step) {
    // The index first: whoever sees the bytes released also finds room in the index.
    indexTail_.store(step.releasedEntries, std::memory_order_release);
    tail_.store(step.releasedBytes, std::memory_order_seq_cst);
    if (producerWaiting_.load(std::memory_order_seq_cst) > 0) {
        // Taking the mutex orders this release before a waiter's check or after its sleep began.
        roomMutex_.lock();
        roomMutex_.unlock();
        room_.notify_all();
    }
}

}  // namespace vorn_acquire
