// SPDX-License-Identifier: Apache-2.0
#include "BlockRing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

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

// The pages given back at once when the ring goes. One munmap of a full ring holds the process's memory
// map for all of its 0.1 s a GB, and every other thread that maps or unmaps memory meanwhile (a thread's
// stack at its end) waits; in pieces, each waits for one piece at most.
constexpr std::size_t kReleasePiece = std::size_t{32} << 20;

// The front is populated in parts with a pause after each: the call holds the process's memory map
// (for reading) while it runs, and a thread that maps memory meanwhile (the card's as it starts) gets
// the map only while the populating thread sleeps (not when it yields). Without the pauses the card's
// start waited for all of the front, 6 to 8 ms; with them for one part at most. In a new process, parts
// of 1 MiB gave the first samples 1 ms sooner than parts of 2 MiB, the whole front present after 11 to
// 12.4 ms against 10.3 to 11.6; parts of 512 KiB took up to 17 ms, and blocks came before it was ready.
constexpr std::size_t kPopulatePart = std::size_t{1} << 20;
constexpr std::chrono::microseconds kPopulatePause{1};

// Makes the pages present and writable as a write would, without writing; false where the kernel
// lacks the call (before Linux 5.14) or cannot.
bool Populate(unsigned char* pages, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    return madvise(pages, bytes, MADV_POPULATE_WRITE) == 0;
#else
    (void)pages;
    (void)bytes;
    return false;
#endif
}

std::uint64_t Pack(std::uint64_t sequence, std::uint64_t offset) {
    return ((sequence & kSequenceMask) << kOffsetBits) | offset;
}
std::uint64_t SequenceOf(std::uint64_t word) { return word >> kOffsetBits; }
std::uint64_t OffsetOf(std::uint64_t word) { return word & kOffsetMask; }

}  // namespace

BlockRing::BlockRing(std::size_t capacityBytes, std::size_t recordCount)
    : capacity_(RoundUpToUnit(
          capacityBytes < kUnit ? kUnit : (capacityBytes > kMaxCapacity ? kMaxCapacity : capacityBytes))),
      recordMask_(PowerOfTwoAtLeast(recordCount) - 1),
      storage_(new unsigned char[capacity_]),
      records_(new Record[recordMask_ + 1]) {
    // Left uninitialised: a large allocation is fresh mapped memory, whose pages cost nothing until used.
    const std::size_t front = std::min(capacity_, kTouchedUpFront);
    // From the page that holds the storage's first byte on: every page of the range holds storage.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(storage_.get());
    frontPages_ = reinterpret_cast<unsigned char*>(begin / page * page);
    frontPageBytes_ = front + begin % page;
    // The first page answers whether the kernel has the call.
    if (!Populate(frontPages_, std::min<std::size_t>(page, frontPageBytes_))) {
        std::memset(storage_.get(), 0, front);
        return;
    }
    try {
        populating_ = std::thread([this] { PopulateFront(); });
    } catch (const std::system_error&) {
        PopulateFront();
    }
}

void BlockRing::PopulateFront() {
    for (std::size_t offset = 0; offset < frontPageBytes_ && !stopPopulating_.load(std::memory_order_relaxed);
         offset += kPopulatePart) {
        // A part the kernel cannot populate is faulted in where it is written.
        Populate(frontPages_ + offset, std::min(kPopulatePart, frontPageBytes_ - offset));
        std::this_thread::sleep_for(kPopulatePause);
    }
}

BlockRing::~BlockRing() {
    stopPopulating_.store(true, std::memory_order_relaxed);
    if (populating_.joinable()) populating_.join();
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(storage_.get());
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + capacity_) / page * page;
    // Whole pieces of whole pages inside the storage; delete[] then gives back the rest, at most a piece.
    for (std::uintptr_t piece = first; piece < end && end - piece > kReleasePiece; piece += kReleasePiece)
        madvise(reinterpret_cast<void*>(piece), kReleasePiece, MADV_DONTNEED);
}

void BlockRing::Push(int number, const unsigned char* data, std::size_t size) noexcept {
    const std::size_t room = RoundUpToUnit(size == 0 ? 1 : size);
    std::uint64_t write = write_.load(std::memory_order_relaxed);
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool fits = room <= capacity_ && (size == 0 || data != nullptr);
    // The read word is loaded after the write word: the room it shows can only grow before the
    // compare-and-swap, which succeeds only while the write word is still the one loaded.
    while (fits) {
        std::uint64_t read = read_.load(std::memory_order_acquire);
        const std::uint64_t pending = (SequenceOf(write) - SequenceOf(read)) & kSequenceMask;
        if (pending > recordMask_ + 1) {
            // More pending records than there can be: the write word is older than the read word
            // (others reserved and the reader freed since it was loaded). Not a full ring: again.
            write = write_.load(std::memory_order_relaxed);
            continue;
        }
        if (pending == 0 && OffsetOf(read) != 0) {
            // An empty ring starts over at the beginning of its storage, which a reader that keeps up
            // has just read: the stream then stays in the caches instead of going through all of the
            // storage. Empty only if nothing was reserved since the write word was loaded; the read
            // offset then moves along (the reader writes the read word only to free a record, and
            // there is none). A block reserved meanwhile by a thread that found the ring not empty
            // only makes the room look smaller until the reader frees it.
            const std::uint64_t now = write_.load(std::memory_order_acquire);
            if (now != write) {
                write = now;
                continue;
            }
            const std::uint64_t restart = Pack(SequenceOf(read), 0);
            if (!read_.compare_exchange_strong(read, restart, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
                continue;
            read = restart;
        }
        const std::uint64_t head = OffsetOf(write);
        const std::uint64_t tail = OffsetOf(read);
        // With records pending, a write offset equal to the read offset means a full ring.
        const std::uint64_t used = pending == 0 ? 0 : (head > tail ? head - tail : head + capacity_ - tail);
        start = pending == 0 || capacity_ - head < room ? 0 : head;
        const std::uint64_t skipped = pending == 0 || start == head ? 0 : capacity_ - head;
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
    for (std::size_t i = 0; i <= recordMask_; ++i)
        records_[i].complete.store(false, std::memory_order_relaxed);
    droppedBlocks_.store(0, std::memory_order_relaxed);
    droppedBytes_.store(0, std::memory_order_relaxed);
    write_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_release);
}

}  // namespace vorn_soapy
