// SPDX-License-Identifier: Apache-2.0
#include "BlockRing.h"

#include <cstring>

namespace vorn_soapy {
namespace {

// Blocks take room in whole units, so every block starts on a cache line.
constexpr std::size_t kUnit = 64;
constexpr unsigned kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
constexpr std::uint64_t kSequenceMask = (std::uint64_t{1} << (64 - kOffsetBits)) - 1;
constexpr std::size_t kMaxCapacity = std::size_t{1} << 39;
constexpr std::size_t kMaxRecords = std::size_t{1} << 20;

std::size_t RoundUpToUnit(std::size_t bytes) { return (bytes + kUnit - 1) / kUnit * kUnit; }

std::size_t PowerOfTwoAtLeast(std::size_t count) {
    std::size_t power = 1;
    while (power < count && power < kMaxRecords) power *= 2;
    return power;
}

std::uint64_t Pack(std::uint64_t sequence, std::uint64_t offset) {
    return ((sequence & kSequenceMask) << kOffsetBits) | offset;
}
std::uint64_t SequenceOf(std::uint64_t word) { return word >> kOffsetBits; }
std::uint64_t OffsetOf(std::uint64_t word) { return word & kOffsetMask; }

}  // namespace

BlockRing::BlockRing(std::size_t capacityBytes, std::size_t recordCount)
    : capacity_(RoundUpToUnit(capacityBytes < kUnit ? kUnit : (capacityBytes > kMaxCapacity ? kMaxCapacity
                                                                                              : capacityBytes))),
      recordMask_(PowerOfTwoAtLeast(recordCount) - 1),
      storage_(new unsigned char[capacity_]),
      records_(new Record[recordMask_ + 1]) {
    // Every page now, so that no delivery thread takes a page fault on first use.
    std::memset(storage_.get(), 0, capacity_);
}

void BlockRing::Push(int number, const unsigned char* data, std::size_t size) noexcept {
    const std::size_t room = RoundUpToUnit(size == 0 ? 1 : size);
    std::uint64_t write = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool fits = room <= capacity_ && (size == 0 || data != nullptr);
    while (fits) {
        // The read word first: the reader frees only records reserved before, so a write word loaded
        // after it is never older than it. Loaded the other way round, with other delivery threads
        // reserving and the reader freeing in between, the read word could be ahead of the write word,
        // which would look like a full record table and drop the block.
        const std::uint64_t read = read_.load(std::memory_order_acquire);
        write = write_.load(std::memory_order_relaxed);
        const std::uint64_t head = OffsetOf(write);
        const std::uint64_t tail = OffsetOf(read);
        const std::uint64_t pending = (SequenceOf(write) - SequenceOf(read)) & kSequenceMask;
        // With records pending, a write offset equal to the read offset means a full ring.
        const std::uint64_t used = pending == 0 ? 0 : (head > tail ? head - tail : head + capacity_ - tail);
        start = capacity_ - head < room ? 0 : head;
        const std::uint64_t skipped = start == head ? 0 : capacity_ - head;
        fits = pending <= recordMask_ && used + skipped + room <= capacity_;
        if (!fits) break;
        end = start + room == capacity_ ? 0 : start + room;
        if (write_.compare_exchange_weak(write, Pack(SequenceOf(write) + 1, end), std::memory_order_relaxed))
            break;
    }
    if (!fits) {
        droppedBlocks_.fetch_add(1, std::memory_order_relaxed);
        droppedBytes_.fetch_add(size, std::memory_order_relaxed);
        return;
    }
    Record& record = records_[SequenceOf(write) & recordMask_];
    record.number = number;
    record.start = start;
    record.size = size;
    record.end = end;
    record.droppedBlocks = droppedBlocks_.exchange(0, std::memory_order_relaxed);
    record.droppedBytes = droppedBytes_.exchange(0, std::memory_order_relaxed);
    if (size > 0) std::memcpy(storage_.get() + start, data, size);
    record.complete.store(true, std::memory_order_release);
}

bool BlockRing::Front(Block& block) const {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const Record& record = records_[SequenceOf(read) & recordMask_];
    if (!record.complete.load(std::memory_order_acquire)) return false;
    block = Block{record.number, storage_.get() + record.start, static_cast<std::size_t>(record.size),
                  record.droppedBlocks, record.droppedBytes};
    return true;
}

void BlockRing::Release() {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    Record& record = records_[SequenceOf(read) & recordMask_];
    record.complete.store(false, std::memory_order_relaxed);
    // Release: a delivery thread that sees the room freed also sees the record cleared.
    read_.store(Pack(SequenceOf(read) + 1, record.end), std::memory_order_release);
}

void BlockRing::Clear() {
    for (std::size_t i = 0; i <= recordMask_; ++i) records_[i].complete.store(false, std::memory_order_relaxed);
    droppedBlocks_.store(0, std::memory_order_relaxed);
    droppedBytes_.store(0, std::memory_order_relaxed);
    write_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_release);
}

}  // namespace vorn_soapy
