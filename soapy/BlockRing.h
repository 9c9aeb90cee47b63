// SPDX-License-Identifier: Apache-2.0
// A ring of whole data blocks between the card's delivery threads and one reader.
//
// Storage and the record table are allocated when the ring is made, so a delivery thread never
// allocates, never takes a lock and never waits: it reserves room with one
// compare-and-swap on a word that holds the next record's sequence number and the write offset,
// copies the block, and marks its record complete. A block that does not fit into the free room
// (or finds the record table full) is dropped; the count of blocks and bytes dropped since the last
// stored block travels with the next stored one, so the reader learns where data are missing.
//
// Each block lies contiguous in the storage (the tail end of the storage is skipped when a block
// does not fit before it), so the reader converts straight out of it. A block that finds the ring
// empty goes to the beginning of the storage, so a reader that keeps up reads from the caches. Records are
// read in the order they were reserved; a record still being copied holds back the ones after it.
//
// Only the front of the storage (kTouchedUpFront) is made present when the ring is made: that is where the
// blocks of a reader that keeps up go, so its delivery threads take no page faults. A thread of the ring's
// own populates it (MADV_POPULATE_WRITE, which writes nothing, so a delivery thread may write there
// meanwhile) from its beginning on while the card starts: in a new process the first 12 MiB took about
// 5 ms and all 32 MiB 10 to 13 ms, and a card in real time delivers its first block, to the front's
// first 12 MiB, a block's time after its start (12 ms at 1 GB/s). A page that a block reaches before the
// thread does is faulted in by the delivery thread. Where the kernel lacks the call, the constructor
// writes the front itself before it returns. The rest is faulted in by the delivery thread that first
// writes there, once, when a reader has fallen behind by more than that: about 0.4 s per GiB of extra
// work for the first lap only, at a time when the ring is filling anyway. Touching all of a one-second ring
// up front took most of the second between activateStream and the first sample at 250e6 samples/s; a ring of
// that size mostly never fills. Its memory goes back when the ring is destroyed, 32 MiB of pages at a time,
// so that other threads mapping or unmapping memory meanwhile wait for one piece at most (VornDevice frees a
// closed stream on a thread of its own).
//
// vorn-acquire's ring (tool/BlockSink.h) is not this one: there a block waits for room (tool/RoomWait.h),
// and a writer thread puts blocks in the order of their numbers and hands them to a file in spans; here
// a block never waits, and the reader converts each block where it lies.
// The card's file ring (sim/CaptureFile.h) is the card's own: the card shares no code with its hosts.
#ifndef VORN_SOAPY_BLOCK_RING_H
#define VORN_SOAPY_BLOCK_RING_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace vorn_soapy {

class BlockRing {
public:
    // One stored block as the reader sees it; valid until Release().
    struct Block {
        std::int64_t number;
        const unsigned char* data;
        std::size_t size;
        std::uint64_t droppedBlocksBefore;  // blocks dropped since the block stored before this one
        std::uint64_t droppedBytesBefore;
    };

    // Room for capacityBytes of blocks (rounded up to whole storage units) in at most recordCount
    // records; recordCount is rounded up to a power of two.
    BlockRing(std::size_t capacityBytes, std::size_t recordCount);
    // Ends the populating thread, then gives the storage's pages back a piece at a time (see the .cpp).
    ~BlockRing();
    BlockRing(const BlockRing&) = delete;
    BlockRing& operator=(const BlockRing&) = delete;

    // Any delivery thread, any number at once: stores the block or counts it as dropped.
    void Push(int number, const unsigned char* data, std::size_t size) noexcept;

    // The reader: the oldest complete block, or false when there is none yet.
    bool Front(Block& block) const;
    // The reader: frees the block Front() gave.
    void Release();
    // The reader, while no delivery thread pushes: forgets every block and every drop.
    void Clear();

    std::size_t Capacity() const { return capacity_; }

    // The storage made present when the ring is made, from its beginning (all of a smaller ring).
    static constexpr std::size_t kTouchedUpFront = std::size_t{32} << 20;

private:
    // The front's whole pages, a part at a time; on the populating thread.
    void PopulateFront();

    struct Record {
        std::atomic<bool> complete{false};
        std::int64_t number = 0;
        std::uint64_t start = 0;  // storage offset of the block
        std::uint64_t size = 0;
        std::uint64_t end = 0;  // storage offset after the block's room: the read offset once it is freed
        std::uint64_t droppedBlocks = 0;
        std::uint64_t droppedBytes = 0;
    };

    const std::size_t capacity_;
    const std::uint64_t recordMask_;
    std::unique_ptr<unsigned char[]> storage_;
    std::unique_ptr<Record[]> records_;

    // The pages that hold the front's bytes.
    unsigned char* frontPages_ = nullptr;
    std::size_t frontPageBytes_ = 0;
    std::atomic<bool> stopPopulating_{false};
    std::thread populating_;

    // Both words pack (sequence number << kOffsetBits) | storage offset.
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> droppedBlocks_{0};
    std::atomic<std::uint64_t> droppedBytes_{0};
};

}  // namespace vorn_soapy

#endif
