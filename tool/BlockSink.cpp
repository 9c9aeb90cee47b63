// SPDX-License-Identifier: Apache-2.0
#include "BlockSink.h"

#include <algorithm>
#include <chrono>
#include <cstring>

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

// A block given up on comes at most about an index's worth of blocks late; a number further below the
// next one means that the driver's count wrapped or started over.
constexpr std::int64_t kRestartDistance = static_cast<std::int64_t>(BlockSink::kIndexSlots);

// The most bytes handed to the output at once: large enough that a system call costs nothing against
// the copy, small enough that room comes back in steps of a few milliseconds.
constexpr std::uint64_t kLargestSpan = std::uint64_t{16} << 20;

}  // namespace

bool BlockSink::GivesUpOnTheNextNumber(std::uint64_t heldBlocks, std::uint64_t heldBytes,
                                       std::size_t capacityBytes, bool finishing) {
    return heldBlocks > 0 && (finishing || heldBytes >= capacityBytes / 2 || heldBlocks >= kIndexSlots / 2);
}

BlockSink::BlockSink(std::size_t capacityBytes, RoomWait wait, Output output)
    : capacity_(capacityBytes),
      wait_(wait),
      ring_(capacityBytes),
      output_(std::move(output)),
      index_(new Entry[kIndexSlots]),
      written_(new bool[kIndexSlots]()) {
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
    if (TryAccept(number, data, bytes, !mayWait)) return;
    waitedBlocks_.fetch_add(1, std::memory_order_relaxed);
    const RoomWait::Pacing pacing = pacing_.load(std::memory_order_relaxed);
    WaitForRoom(bytes, arrival + wait_.Allowed(sinceFirst, bytesThrough, bytes, pacing));
    const std::int64_t waited =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - arrival)
            .count();
    waitNanoseconds_.fetch_add(waited, std::memory_order_relaxed);
    if (pacing == RoomWait::Pacing::kUnknown) {
        // The number first: whoever sees the time sees the number it belongs to.
        heldNumber_.store(number, std::memory_order_relaxed);
        heldNanoseconds_.store(std::max<std::int64_t>(waited, 1), std::memory_order_release);
    }
    TryAccept(number, data, bytes, true);
}

void BlockSink::NotePacing(int number, RoomWait::Duration sinceFirst, std::uint64_t bytesThrough,
                           std::size_t bytes) {
    // Ahead of real time by more than the driver's buffers: the card does not deliver in real time.
    if (wait_.OutrunsDriverBuffers(sinceFirst, bytesThrough, bytes)) {
        pacing_.store(RoomWait::Pacing::kNotRealTime, std::memory_order_relaxed);
        return;
    }
    if (pacing_.load(std::memory_order_relaxed) != RoomWait::Pacing::kUnknown) return;
    const std::int64_t held = heldNanoseconds_.exchange(0, std::memory_order_acquire);
    if (held == 0) return;
    const bool followsOn = number == heldNumber_.load(std::memory_order_relaxed) + 1;
    const RoomWait::Pacing shown = wait_.AfterHold(std::chrono::nanoseconds(held), bytes, followsOn);
    if (shown == RoomWait::Pacing::kUnknown) return;
    RoomWait::Pacing unknown = RoomWait::Pacing::kUnknown;
    pacing_.compare_exchange_strong(unknown, shown, std::memory_order_relaxed);
}

bool BlockSink::TryAccept(int number, const unsigned char* data, std::size_t bytes, bool mayDrop) {
    while (producerBusy_.test_and_set(std::memory_order_acquire)) {
    }
    const std::uint64_t indexHead = indexHead_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t free = capacity_ - (head - tail_.load(std::memory_order_seq_cst));
    const bool indexFull = indexHead - indexTail_.load(std::memory_order_acquire) == kIndexSlots;
    const bool fits = !indexFull && bytes <= free && (bytes == 0 || data != nullptr);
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
        index_[indexHead % kIndexSlots] = Entry{number, head, fits ? bytes : 0, fits ? 0 : bytes};
        if (fits && bytes > 0) {
            const std::size_t offset = static_cast<std::size_t>(head % capacity_);
            const std::size_t first = std::min(bytes, capacity_ - offset);
            ring_.Reach(bytes > first ? capacity_ : offset + first);
            std::memcpy(ring_.Data() + offset, data, first);
            std::memcpy(ring_.Data(), data + first, bytes - first);
            head_.store(head + bytes, std::memory_order_release);
        }
        indexHead_.store(indexHead + 1, std::memory_order_release);
        wake_.notify_one();
    }
    producerBusy_.clear(std::memory_order_release);
    return true;
}

bool BlockSink::WaitForRoom(std::size_t bytes, std::chrono::steady_clock::time_point deadline) {
    producerWaiting_.fetch_add(1, std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lock(roomMutex_);
    const bool room = room_.wait_until(lock, deadline, [&] {
        const std::uint64_t used =
            head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_seq_cst);
        return capacity_ - used >= bytes &&
               indexHead_.load(std::memory_order_relaxed) - indexTail_.load(std::memory_order_acquire) <
                   kIndexSlots;
    });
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
        if (finishing && writerIndexTail_ == indexHead) return;
        std::unique_lock<std::mutex> lock(wakeMutex_);
        wake_.wait_for(lock, kWriterPoll, [&] {
            return indexHead_.load(std::memory_order_acquire) != indexHead ||
                   finishing_.load(std::memory_order_acquire) != finishing;
        });
    }
}

bool BlockSink::WriteNextBlocks(std::uint64_t indexHead, bool finishing) {
    // Entries before this one are all written: in order, each search starts at the entry it wants.
    std::uint64_t firstUnwritten = writerIndexTail_;
    bool wrote = false;
    for (;;) {
        while (firstUnwritten < indexHead && written_[firstUnwritten % kIndexSlots]) ++firstUnwritten;
        const std::uint64_t chosen = ChooseNext(firstUnwritten, indexHead, finishing);
        if (chosen == indexHead) return wrote;
        const Entry& entry = index_[chosen % kIndexSlots];
        written_[chosen % kIndexSlots] = true;
        if (entry.droppedBytes > 0) RecordGap(SinkGap::Kind::kDropped, 1, entry.droppedBytes);
        if (entry.size > 0 || entry.droppedBytes > 0) lastBlockBytes_ = entry.size + entry.droppedBytes;
        // The entries after it that carry the next numbers and lie right behind it in the ring go with it.
        const std::uint64_t spanStart = entry.start;
        std::uint64_t spanEnd = entry.start + entry.size;
        for (std::uint64_t position = chosen + 1; entry.size > 0 && position < indexHead; ++position) {
            const Entry& following = index_[position % kIndexSlots];
            if (written_[position % kIndexSlots] || following.number != nextNumber_ || following.size == 0 ||
                following.start != spanEnd || spanEnd - spanStart + following.size > kLargestSpan)
                break;
            written_[position % kIndexSlots] = true;
            ++nextNumber_;
            spanEnd += following.size;
            lastBlockBytes_ = following.size;
        }
        if (spanEnd > spanStart && !WriteRange(spanStart, spanEnd))
            outputFailed_.store(true, std::memory_order_relaxed);
        outputOffset_ += spanEnd - spanStart;
        ReleaseWritten(indexHead);
        firstUnwritten = std::max(firstUnwritten, writerIndexTail_);
        wrote = true;
    }
}

std::uint64_t BlockSink::ChooseNext(std::uint64_t firstUnwritten, std::uint64_t indexHead, bool finishing) {
    std::uint64_t earlier = indexHead;   // the entry with the smallest number that has gone by
    std::uint64_t smallest = indexHead;  // the entry with the smallest number, for a gap
    std::uint64_t waiting = 0;
    std::uint64_t heldBytes = 0;
    for (std::uint64_t position = firstUnwritten; position < indexHead; ++position) {
        if (written_[position % kIndexSlots]) continue;
        const Entry& entry = index_[position % kIndexSlots];
        if (entry.number == nextNumber_) {
            ++nextNumber_;
            return position;
        }
        ++waiting;
        heldBytes += entry.size;
        if (entry.number < nextNumber_ &&
            (earlier == indexHead || entry.number < index_[earlier % kIndexSlots].number))
            earlier = position;
        if (smallest == indexHead || entry.number < index_[smallest % kIndexSlots].number)
            smallest = position;
    }
    if (earlier != indexHead) {
        // A repeat, a late block or a new count: written where it came, a gap.
        gaps_.fetch_add(1, std::memory_order_relaxed);
        RecordGap(SinkGap::Kind::kOutOfOrder, 1, index_[earlier % kIndexSlots].size);
        const std::int64_t number = index_[earlier % kIndexSlots].number;
        if (nextNumber_ - number > kRestartDistance) nextNumber_ = number + 1;
        return earlier;
    }
    if (GivesUpOnTheNextNumber(waiting, heldBytes, capacity_, finishing)) {
        // The numbers before the smallest one held are not coming.
        const std::int64_t number = index_[smallest % kIndexSlots].number;
        // Blocks dropped while the index was full left no entry and so are passed over here; they
        // count as dropped already. Their numbers are unknown: the first skipped ones are taken as
        // theirs.
        const auto skipped = static_cast<std::uint64_t>(number - nextNumber_);
        const std::uint64_t unindexed =
            std::min(skipped, unindexedDrops_.load(std::memory_order_relaxed) - unindexedDropsSkipped_);
        unindexedDropsSkipped_ += unindexed;
        // Blocks are alike in size: the missing ones are taken as the one before (or after) them.
        const Entry& following = index_[smallest % kIndexSlots];
        const std::uint64_t blockBytes =
            lastBlockBytes_ > 0 ? lastBlockBytes_ : following.size + following.droppedBytes;
        if (unindexed > 0) RecordGap(SinkGap::Kind::kDropped, unindexed, unindexed * blockBytes);
        if (skipped > unindexed) {
            gaps_.fetch_add(1, std::memory_order_relaxed);
            missingBlocks_.fetch_add(skipped - unindexed, std::memory_order_relaxed);
            RecordGap(SinkGap::Kind::kNotDelivered, skipped - unindexed, (skipped - unindexed) * blockBytes);
        }
        nextNumber_ = number + 1;
        return smallest;
    }
    return indexHead;
}

bool BlockSink::WriteRange(std::uint64_t from, std::uint64_t to) {
    // After a failed write the rest is still consumed, so producers keep finding room; it is counted as lost.
    bool ok = !outputFailed_.load(std::memory_order_relaxed);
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

void BlockSink::ReleaseWritten(std::uint64_t indexHead) {
    // The written entries at the front go; their bytes follow one another in the ring.
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    for (; writerIndexTail_ < indexHead && written_[writerIndexTail_ % kIndexSlots]; ++writerIndexTail_) {
        const Entry& entry = index_[writerIndexTail_ % kIndexSlots];
        written_[writerIndexTail_ % kIndexSlots] = false;
        if (entry.size > 0) tail = entry.start + entry.size;
    }
    // The index first: whoever sees the bytes released also finds room in the index.
    indexTail_.store(writerIndexTail_, std::memory_order_release);
    tail_.store(tail, std::memory_order_seq_cst);
    if (producerWaiting_.load(std::memory_order_seq_cst) > 0) {
        // Taking the mutex orders this release before a waiter's check or after its sleep began.
        roomMutex_.lock();
        roomMutex_.unlock();
        room_.notify_all();
    }
}

void BlockSink::RecordGap(SinkGap::Kind kind, std::uint64_t blocks, std::uint64_t bytes) {
    if (kind == SinkGap::Kind::kDropped && !gapRecords_.empty() && gapRecords_.back().kind == kind &&
        gapRecords_.back().offset == outputOffset_) {
        gapRecords_.back().blocks += blocks;
        gapRecords_.back().bytes += bytes;
        return;
    }
    gapRecords_.push_back(SinkGap{kind, outputOffset_, blocks, bytes});
}

}  // namespace vorn_acquire
