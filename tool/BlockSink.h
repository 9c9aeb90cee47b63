// SPDX-License-Identifier: Apache-2.0
// Takes data blocks on the driver's thread and writes them out on a writer thread of its own.
//
// Blocks are copied into a ring of bytes allocated (and touched) up front, so the driver's thread never
// allocates and never waits for the disk. A block that does not fit into the free part of the ring
// waits for room only as long as the driver can absorb the pause (tool/RoomWait.h), then is dropped and
// counted.
//
// A driver may deliver from several threads at once, so blocks can arrive out of order. Each block
// is noted in an index in arrival order; the writer writes blocks in the order of their numbers,
// holding back those that came early. A number that has not come by the end, or while half the ring
// is held back, counts as missing and the writer goes on with the next number it has. A number far
// below the next one (the driver's count wrapped or started over) is one gap, and the count goes on
// from it. The writer also keeps a record of each such place, where in the output it is.
//
// The writer hands consecutive blocks that lie one after another in the ring to the output as one span
// (up to a bound, and split where the ring wraps), and releases their room as soon as that span is
// written. The output sees every span in file order, on the writer thread only.
#ifndef VORN_ACQUIRE_BLOCK_SINK_H
#define VORN_ACQUIRE_BLOCK_SINK_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "RingMemory.h"
#include "RoomWait.h"

namespace vorn_acquire {

struct SinkCounts {
    std::uint64_t blocks = 0;         // blocks received, dropped ones included
    std::uint64_t bytesReceived = 0;  // bytes received, dropped ones included
    std::uint64_t bytesWritten = 0;   // bytes the output accepted
    std::uint64_t bytesQueued = 0;    // bytes accepted and not yet handed to the output
    std::uint64_t droppedBlocks = 0;
    std::uint64_t droppedBytes = 0;
    std::uint64_t waitedBlocks = 0;   // blocks that had to wait for room (and then fitted or not)
    double waitSeconds = 0.0;         // time the driver's threads spent waiting for room
    std::uint64_t gaps = 0;           // places where the written blocks' numbers did not run on by one
    std::uint64_t missingBlocks = 0;  // block numbers skipped over at those places
    std::int64_t highestNumber = -1;  // the highest block number received; -1 before the first
    std::uint64_t largestBlockBytes = 0;
    bool outputFailed = false;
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

class BlockSink {
public:
    // Writes bytes to the destination; false when it could not (then nothing more is handed to it).
    using Output = std::function<bool(const unsigned char* data, std::size_t size)>;

    BlockSink(std::size_t capacityBytes, RoomWait wait, Output output);
    ~BlockSink();
    BlockSink(const BlockSink&) = delete;
    BlockSink& operator=(const BlockSink&) = delete;

    // Driver thread: accepts one block, numbered from 0.
    void OnBlock(int number, const unsigned char* data, int size);

    // Writes out everything accepted, then ends the writer thread. Call once no block can arrive.
    void Finish();

    // Safe from any thread while blocks arrive.
    SinkCounts Counts() const;

    // In output order; call after Finish(). Drops one after another at one place are one record.
    const std::vector<SinkGap>& GapRecords() const { return gapRecords_; }

    // The plug-in's callback has no context argument, so one sink at a time is reachable through it.
    static void SetActive(BlockSink* sink);
    static void Deliver(int number, const unsigned char* data, int size);

    // Blocks noted and not yet released by the writer, at most.
    static constexpr std::uint64_t kIndexSlots = 65536;

    // Whether the writer, holding back heldBlocks blocks of heldBytes in all because the next number has
    // not come, gives up on that number and goes on with the smallest one it holds: at the end, or once
    // they fill half the ring or half the index.
    static bool GivesUpOnTheNextNumber(std::uint64_t heldBlocks, std::uint64_t heldBytes,
                                       std::size_t capacityBytes, bool finishing);

private:
    // One block in arrival order: its number and where its bytes are in the ring.
    struct Entry {
        std::int64_t number;
        std::uint64_t start;
        std::uint64_t size;          // 0 for a dropped block
        std::uint64_t droppedBytes;  // the dropped block's size
    };

    // Copies the block in, or notes it dropped; false when it neither fits nor may be dropped yet.
    bool TryAccept(int number, const unsigned char* data, std::size_t bytes, bool mayDrop);
    bool WaitForRoom(std::size_t bytes, std::chrono::steady_clock::time_point deadline);
    // Learns what an arriving block shows of the card's pacing (see RoomWait).
    void NotePacing(int number, RoomWait::Duration sinceFirst, std::uint64_t bytesThrough, std::size_t bytes);
    void WriterLoop();
    // Writes every entry that is next in number order; true when it wrote any.
    bool WriteNextBlocks(std::uint64_t indexHead, bool finishing);
    // The entry with the next number, or indexHead when there is none to write yet.
    std::uint64_t ChooseNext(std::uint64_t firstUnwritten, std::uint64_t indexHead, bool finishing);
    bool WriteRange(std::uint64_t from, std::uint64_t to);
    void ReleaseWritten(std::uint64_t indexHead);
    void RecordGap(SinkGap::Kind kind, std::uint64_t blocks, std::uint64_t bytes);

    const std::size_t capacity_;
    const RoomWait wait_;
    RingMemory ring_;
    Output output_;
    std::unique_ptr<Entry[]> index_;
    std::unique_ptr<bool[]> written_;  // per index slot; the writer's own

    // Serialises producers should the driver deliver from several threads; the writer never takes it.
    std::atomic_flag producerBusy_ = ATOMIC_FLAG_INIT;

    std::atomic<std::uint64_t> head_{0};       // bytes ever copied in
    std::atomic<std::uint64_t> tail_{0};       // bytes ever released by the writer
    std::atomic<std::uint64_t> indexHead_{0};  // entries ever noted
    std::atomic<std::uint64_t> indexTail_{0};  // entries ever released by the writer
    std::uint64_t writerIndexTail_ = 0;        // the writer's own copy of indexTail_
    std::int64_t nextNumber_ = 0;              // the writer's own
    // Blocks dropped because the index was full, and how many of them the writer has passed over.
    std::atomic<std::uint64_t> unindexedDrops_{0};
    std::uint64_t unindexedDropsSkipped_ = 0;  // the writer's own
    // The writer's own: bytes handed to the output, the last block's size, the gaps met.
    std::uint64_t outputOffset_ = 0;
    std::uint64_t lastBlockBytes_ = 0;
    std::vector<SinkGap> gapRecords_;
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::uint64_t> bytesReceived_{0};
    std::atomic<std::uint64_t> bytesWritten_{0};
    std::atomic<std::uint64_t> droppedBlocks_{0};
    std::atomic<std::uint64_t> droppedBytes_{0};
    std::atomic<std::uint64_t> waitedBlocks_{0};
    std::atomic<std::int64_t> waitNanoseconds_{0};
    std::atomic<std::int64_t> firstBlockNanoseconds_{0};  // steady clock at the first block; 0 before
    std::atomic<RoomWait::Pacing> pacing_{RoomWait::Pacing::kUnknown};
    // While the pacing is unknown: the number of the last block that waited for room, and for how long.
    std::atomic<std::int64_t> heldNumber_{0};
    std::atomic<std::int64_t> heldNanoseconds_{0};  // 0: no block has waited since the last look
    std::atomic<std::uint64_t> gaps_{0};
    std::atomic<std::uint64_t> missingBlocks_{0};
    std::atomic<std::int64_t> highestNumber_{-1};
    std::atomic<std::uint64_t> largestBlockBytes_{0};
    std::atomic<bool> outputFailed_{false};

    std::atomic<bool> finishing_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    // A producer waiting for room sleeps here; the writer wakes it whenever it releases room.
    std::atomic<int> producerWaiting_{0};
    std::mutex roomMutex_;
    std::condition_variable room_;
    std::thread writer_;
};

}  // namespace vorn_acquire

#endif
