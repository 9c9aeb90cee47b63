#include "BlockSink.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vorn_acquire {
namespace {

std::atomic<BlockSink*> activeSink{nullptr};

// The producer notifies without the mutex so that it never blocks; a wake-up lost to that race
// only delays the writer by this much.
constexpr std::chrono::milliseconds kWriterPoll{5};

// Blocks noted and not yet released by the writer, at most.
constexpr std::uint64_t kIndexSlots = 65536;

// A block given up on comes at most about an index's worth of blocks late; a number further below the
// next one means that the driver's count wrapped or started over.
constexpr std::int64_t kRestartDistance = static_cast<std::int64_t>(kIndexSlots);

}  // namespace

BlockSink::BlockSink(std::size_t capacityBytes, Output output)
    : capacity_(capacityBytes),
      ring_(new unsigned char[capacityBytes]),
      output_(std::move(output)),
      index_(new Entry[kIndexSlots]),
      written_(new bool[kIndexSlots]()) {
    // Touch every page now so the driver's thread takes no page faults on first use.
    std::memset(ring_.get(), 0, capacity_);
    writer_ = std::thread(&BlockSink::writerLoop, this);
}

BlockSink::~BlockSink() {
    BlockSink* self = this;
    activeSink.compare_exchange_strong(self, nullptr);
    finish();
}

void BlockSink::onBlock(int number, const unsigned char* data, int size) {
    while (producerBusy_.test_and_set(std::memory_order_acquire)) {
    }
    blocks_.fetch_add(1, std::memory_order_relaxed);
    const std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 0;
    bytesReceived_.fetch_add(bytes, std::memory_order_relaxed);

    const std::uint64_t indexHead = indexHead_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t free = capacity_ - (head - tail_.load(std::memory_order_acquire));
    const bool indexFull = indexHead - indexTail_.load(std::memory_order_acquire) == kIndexSlots;
    const bool fits = bytes <= free && (bytes == 0 || data != nullptr);
    if (indexFull || !fits) {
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
            std::memcpy(ring_.get() + offset, data, first);
            std::memcpy(ring_.get(), data + first, bytes - first);
            head_.store(head + bytes, std::memory_order_release);
        }
        indexHead_.store(indexHead + 1, std::memory_order_release);
        wake_.notify_one();
    }
    producerBusy_.clear(std::memory_order_release);
}

void BlockSink::finish() {
    if (!writer_.joinable()) return;
    finishing_.store(true, std::memory_order_release);
    wake_.notify_one();
    writer_.join();
}

SinkCounts BlockSink::counts() const {
    SinkCounts counts;
    counts.blocks = blocks_.load(std::memory_order_relaxed);
    counts.bytesReceived = bytesReceived_.load(std::memory_order_relaxed);
    counts.bytesWritten = bytesWritten_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    counts.bytesQueued = head_.load(std::memory_order_acquire) - tail;
    counts.droppedBlocks = droppedBlocks_.load(std::memory_order_relaxed);
    counts.droppedBytes = droppedBytes_.load(std::memory_order_relaxed);
    counts.gaps = gaps_.load(std::memory_order_relaxed);
    counts.missingBlocks = missingBlocks_.load(std::memory_order_relaxed);
    counts.outputFailed = outputFailed_.load(std::memory_order_relaxed);
    return counts;
}

void BlockSink::setActive(BlockSink* sink) { activeSink.store(sink, std::memory_order_release); }

void BlockSink::deliver(int number, const unsigned char* data, int size) {
    BlockSink* sink = activeSink.load(std::memory_order_acquire);
    if (sink != nullptr) sink->onBlock(number, data, size);
}

void BlockSink::writerLoop() {
    std::uint64_t indexTail = 0;
    for (;;) {
        const bool finishing = finishing_.load(std::memory_order_acquire);
        const std::uint64_t indexHead = indexHead_.load(std::memory_order_acquire);
        const bool wrote = writeNextBlocks(indexHead, finishing);
        // Release the written entries at the front; their bytes follow one another in the ring.
        std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        for (; indexTail < indexHead && written_[indexTail % kIndexSlots]; ++indexTail) {
            const Entry& entry = index_[indexTail % kIndexSlots];
            written_[indexTail % kIndexSlots] = false;
            if (entry.size > 0) tail = entry.start + entry.size;
        }
        // The index first: whoever sees the bytes released also finds room in the index.
        indexTail_.store(indexTail, std::memory_order_release);
        tail_.store(tail, std::memory_order_release);
        if (wrote) continue;
        // finishing was read before indexHead: everything noted before finish() has been written.
        if (finishing && indexTail == indexHead) return;
        std::unique_lock<std::mutex> lock(wakeMutex_);
        wake_.wait_for(lock, kWriterPoll, [&] {
            return indexHead_.load(std::memory_order_acquire) != indexHead ||
                   finishing_.load(std::memory_order_acquire) != finishing;
        });
    }
}

bool BlockSink::writeNextBlocks(std::uint64_t indexHead, bool finishing) {
    // Entries before this one are all written: in order, each search starts at the entry it wants.
    std::uint64_t firstUnwritten = indexTail_.load(std::memory_order_relaxed);
    bool wrote = false;
    for (;;) {
        while (firstUnwritten < indexHead && written_[firstUnwritten % kIndexSlots]) ++firstUnwritten;
        std::uint64_t next = indexHead;      // the entry with the next number
        std::uint64_t earlier = indexHead;   // the entry with the smallest number that has gone by
        std::uint64_t smallest = indexHead;  // the entry with the smallest number, for a gap
        std::uint64_t waiting = 0;
        std::uint64_t heldBytes = 0;
        for (std::uint64_t position = firstUnwritten; position < indexHead; ++position) {
            if (written_[position % kIndexSlots]) continue;
            const Entry& entry = index_[position % kIndexSlots];
            if (entry.number == nextNumber_) {
                next = position;
                break;
            }
            ++waiting;
            heldBytes += entry.size;
            if (entry.number < nextNumber_ &&
                (earlier == indexHead || entry.number < index_[earlier % kIndexSlots].number))
                earlier = position;
            if (smallest == indexHead || entry.number < index_[smallest % kIndexSlots].number)
                smallest = position;
        }
        if (next != indexHead) {
            ++nextNumber_;
        } else if (earlier != indexHead) {
            next = earlier;  // a repeat, a late block or a new count: written where it came, a gap
            gaps_.fetch_add(1, std::memory_order_relaxed);
            recordGap(SinkGap::Kind::OutOfOrder, 1, index_[earlier % kIndexSlots].size);
            const std::int64_t number = index_[earlier % kIndexSlots].number;
            if (nextNumber_ - number > kRestartDistance) nextNumber_ = number + 1;
        } else if (waiting > 0 && (finishing || heldBytes >= capacity_ / 2 || waiting >= kIndexSlots / 2)) {
            next = smallest;  // the numbers before it are not coming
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
                lastBlockBytes_ > 0 ? lastBlockBytes_ : following.size + following.dropped;
            if (unindexed > 0) recordGap(SinkGap::Kind::Dropped, unindexed, unindexed * blockBytes);
            if (skipped > unindexed) {
                gaps_.fetch_add(1, std::memory_order_relaxed);
                missingBlocks_.fetch_add(skipped - unindexed, std::memory_order_relaxed);
                recordGap(SinkGap::Kind::NotDelivered, skipped - unindexed, (skipped - unindexed) * blockBytes);
            }
            nextNumber_ = number + 1;
        } else {
            return wrote;
        }
        const Entry& entry = index_[next % kIndexSlots];
        if (entry.dropped > 0) recordGap(SinkGap::Kind::Dropped, 1, entry.dropped);
        if (entry.size > 0 && !writeRange(entry.start, entry.start + entry.size))
            outputFailed_.store(true, std::memory_order_relaxed);
        outputOffset_ += entry.size;
        if (entry.size > 0 || entry.dropped > 0) lastBlockBytes_ = entry.size + entry.dropped;
        written_[next % kIndexSlots] = true;
        wrote = true;
    }
}

void BlockSink::recordGap(SinkGap::Kind kind, std::uint64_t blocks, std::uint64_t bytes) {
    if (kind == SinkGap::Kind::Dropped && !gapRecords_.empty() && gapRecords_.back().kind == kind &&
        gapRecords_.back().offset == outputOffset_) {
        gapRecords_.back().blocks += blocks;
        gapRecords_.back().bytes += bytes;
        return;
    }
    gapRecords_.push_back(SinkGap{kind, outputOffset_, blocks, bytes});
}

bool BlockSink::writeRange(std::uint64_t from, std::uint64_t to) {
    // After a failed write the rest is still consumed, so producers keep finding room; it is counted as lost.
    bool ok = !outputFailed_.load(std::memory_order_relaxed);
    while (from < to) {
        const std::size_t offset = static_cast<std::size_t>(from % capacity_);
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, capacity_ - offset));
        if (ok) {
            ok = output_(ring_.get() + offset, length);
            if (ok) bytesWritten_.fetch_add(length, std::memory_order_relaxed);
        }
        from += length;
    }
    return ok;
}

}  // namespace vorn_acquire
