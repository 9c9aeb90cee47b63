// SPDX-License-Identifier: Apache-2.0
// Puts the blocks a driver delivered, noted in the order they arrived, into the order of their numbers,
// and keeps account of each place in the output where that order is broken. Plain code for the sink's
// writer thread: it reads the index of noted blocks below the count it is given and nothing else, reads
// no clock and takes no lock.
//
// The next number is written as soon as it is noted, with the blocks after it that carry the following
// numbers and lie right behind it in the ring (up to kLargestSpan bytes at once). A number that has gone
// by (a repeat, a block given up on that comes late, a count that wrapped or started over) is written
// where it comes, as one gap; one far below the next number (more than an index's worth) is a new count,
// which goes on from it. A number that has not come is given up on at the end, or while half the part of
// the ring in use or half the index is held back (GivesUpOnTheNextNumber): the numbers below the smallest
// one held are missing, one gap, each taken to be as large as the block before them (the block after, at
// the start). Blocks dropped for want of index room left no entry: the first numbers skipped are
// taken as theirs, and they count as dropped, not missing.
//
// A lent block is not in the ring: its bytes stay in the driver's memory, whose thread waits until the
// block is released. It goes to the output alone, from there, and is never held for a missing number
// (that number may be the one its thread would deliver next): the order gives up on it at once.
//
// Invariants: an entry below the count given is complete and stays as it is until it is released; the
// bytes of each block in the ring lie after those of the block noted before it there, right behind
// them unless the producer went back to the ring's front (tool/RingFront.h).
#ifndef VORN_ACQUIRE_BLOCK_ORDER_H
#define VORN_ACQUIRE_BLOCK_ORDER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vorn_acquire {

// One block as the driver's thread noted it: its number and where its bytes are.
struct NotedBlock {
    std::int64_t number = 0;
    std::uint64_t start = 0;              // bytes copied into the ring before it, over all its laps
    std::uint64_t size = 0;               // 0 for a dropped block
    std::uint64_t droppedBytes = 0;       // the dropped block's size
    const unsigned char* lent = nullptr;  // a lent block's bytes, in the driver's memory; null: in the ring
};

// A place in the output where blocks are missing, or where a block was written out of its order.
struct SinkGap {
    enum class Kind {
        kDropped,       // blocks that found no room (their bytes are known)
        kNotDelivered,  // block numbers that never came (their bytes are taken as the block before's)
        kOutOfOrder     // a block whose number had gone by, written here
    };
    Kind kind = Kind::kDropped;
    std::uint64_t offset = 0;  // bytes handed to the output before it
    std::uint64_t blocks = 0;
    std::uint64_t bytes = 0;  // missing here, or for OutOfOrder the block's
};

class BlockOrder {
public:
    // Entries noted and not yet released, at most: the index holds entry p in slot p % kIndexSlots.
    static constexpr std::uint64_t kIndexSlots = 65536;
    // The most bytes handed to the output at once: large enough that a system call costs nothing against
    // the copy, small enough that room comes back in steps of a few milliseconds.
    static constexpr std::uint64_t kLargestSpan = std::uint64_t{16} << 20;

    // What the writer does next: hands the ring's bytes [start, end) to the output (none for a dropped
    // block), or for a lent block end - start bytes from `lent` (noted at lentEntry), then gives back the
    // entries below releasedEntries and the ring's bytes below releasedBytes. A lent block is done with
    // once written: its entry may be released only later, behind one that is held back.
    struct Step {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        const unsigned char* lent = nullptr;
        std::uint64_t lentEntry = 0;
        std::uint64_t releasedEntries = 0;
        std::uint64_t releasedBytes = 0;
    };

    // index: kIndexSlots entries, which outlive the order; capacityBytes: the ring's size.
    BlockOrder(const NotedBlock* index, std::size_t capacityBytes);

    // The next step among the entries noted below `noted`; empty when there is nothing to write yet.
    // finishing: no entry comes any more. unindexedDrops: blocks dropped so far for want of index room.
    std::optional<Step> Next(std::uint64_t noted, bool finishing, std::uint64_t unindexedDrops);

    // The producers use only the ring's first `bytes` from now on (tool/RingFront.h): what is held back
    // for a missing number is then measured against that.
    void LimitRoom(std::size_t bytes) { room_ = bytes; }

    // Entries given back so far.
    std::uint64_t ReleasedEntries() const { return released_; }
    // Places where the written blocks' numbers did not run on by one, and the numbers skipped there.
    std::uint64_t Gaps() const { return gaps_; }
    std::uint64_t MissingBlocks() const { return missingBlocks_; }
    // In output order. Drops one after another at one place are one record.
    const std::vector<SinkGap>& Records() const { return records_; }

    // Whether the writer, holding back heldBlocks blocks with heldBytes of the ring in all because the next
    // number has not come, gives up on that number and goes on with the smallest one it holds: at the
    // end, when a lent block is among them, or once they fill half the ring or half the index.
    static bool GivesUpOnTheNextNumber(std::uint64_t heldBlocks, std::uint64_t heldBytes, bool lentHeld,
                                       std::size_t capacityBytes, bool finishing);

private:
    // The entry with the next number, or `noted` when there is none to write yet.
    std::uint64_t Choose(std::uint64_t noted, bool finishing, std::uint64_t unindexedDrops);
    void Release(std::uint64_t noted);
    void Record(SinkGap::Kind kind, std::uint64_t blocks, std::uint64_t bytes);
    const NotedBlock& At(std::uint64_t position) const { return index_[position % kIndexSlots]; }

    const NotedBlock* index_;
    std::size_t room_;                  // the part of the ring the producers use
    std::unique_ptr<bool[]> written_;   // per index slot
    std::uint64_t firstUnwritten_ = 0;  // every entry before it is written
    std::uint64_t released_ = 0;
    std::uint64_t releasedBytes_ = 0;
    std::int64_t nextNumber_ = 0;
    std::uint64_t unindexedDropsSkipped_ = 0;
    std::uint64_t outputOffset_ = 0;  // bytes handed to the output
    std::uint64_t lastBlockBytes_ = 0;
    std::uint64_t gaps_ = 0;
    std::uint64_t missingBlocks_ = 0;
    std::vector<SinkGap> records_;
};

}  // namespace vorn_acquire

#endif
