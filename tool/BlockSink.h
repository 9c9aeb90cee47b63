// SPDX-License-Identifier: Apache-2.0
// Takes data blocks on the driver's thread and writes them out on a writer thread of its own.
//
// Blocks are copied into a ring of bytes set up before the card starts and faulted in just ahead of its
// use (tool/RingMemory.h), so the driver's thread never allocates and, from a card in real time, never
// waits for the disk. A block that does not fit into the free part of the ring waits for room; from a
// card in real time only as long as the driver can absorb the pause, then it is dropped and counted (the
// rule: tool/RoomWait.h). Once the card shows that it is not in real time, its blocks keep to the ring's
// front (tool/RingFront.h); where they may wait for room without limit, one whose number is the next to
// come is lent instead: it stays in the driver's memory, noted in the index, and its driver thread waits
// until the writer has written it from there. Such a card waits for the writer anyway, so each of its
// bytes is copied once less. A block is lent only when every number below its own has been noted
// (tool/NumberRun.h), so the writer reaches it without waiting for a block that the waiting thread might
// have been the one to deliver.
//
// A driver may deliver from several threads at once, so blocks can arrive out of order. Each block
// is noted in an index in arrival order; the writer writes the blocks in the order of their numbers and
// keeps a record of each place where blocks are missing or out of order (the rule: tool/BlockOrder.h).
//
// The writer hands the spans that BlockOrder chooses to the output (split where the ring wraps), and
// releases their room as soon as a span is written. The output sees every span in file order, on the
// writer thread only.
//
// The SoapySDR module's ring (soapy/BlockRing.h) is not this one: there a block never waits for room and
// the reader converts each block where it lies, with no file and no order to restore.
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

#include "BlockOrder.h"
#include "NumberRun.h"
#include "RingFront.h"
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
    std::uint64_t waitingBlocks = 0;  // blocks waiting for room now
    double waitSeconds = 0.0;         // time the driver's threads spent waiting for room
    std::uint64_t gaps = 0;           // places where the written blocks' numbers did not run on by one
    std::uint64_t missingBlocks = 0;  // block numbers skipped over at those places
    std::int64_t highestNumber = -1;  // the highest block number received; -1 before the first
    std::uint64_t largestBlockBytes = 0;
    bool outputFailed = false;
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
    const std::vector<SinkGap>& GapRecords() const { return order_.Records(); }

    // The plug-in's callback has no context argument, so one sink at a time is reachable through it (as
    // one ring is through the SoapySDR module's RxStream::Deliver: two lines over each host's own type).
    static void SetActive(BlockSink* sink);
    static void Deliver(int number, const unsigned char* data, int size);

private:
    // Copies the block in, or notes it dropped; false when it neither fits nor may be dropped yet.
    bool TryAccept(int number, const unsigned char* data, std::size_t bytes, bool mayDrop);
    // Notes `number` as noted and publishes the next one to come; producerBusy_ held.
    void NoteNumber(int number);
    // Notes the block as lent and waits until it has been written; false when it may not be lent.
    bool Lend(int number, const unsigned char* data, std::size_t bytes);
    // Whether a block may be lent as far as its bytes and the card's pacing go (Lend checks its number).
    bool MayLend(const unsigned char* data, std::size_t bytes) const;
    // Waits until `bytes` fit, the block may be lent and `number` is the next to be noted, or `allowed`
    // from `arrival` has passed (Duration::max(): no limit); false for the last.
    bool WaitForRoom(int number, const unsigned char* data, std::size_t bytes,
                     std::chrono::steady_clock::time_point arrival, RoomWait::Duration allowed);
    // Learns what an arriving block shows of the card's pacing (see RoomWait).
    void NotePacing(int number, RoomWait::Duration sinceFirst, std::uint64_t bytesThrough, std::size_t bytes);
    // The card has just shown that it is not in real time (called once): from now on its blocks use only
    // the ring's front.
    void KeepToTheFront();
    void WriterLoop();
    // Writes every entry that is next in number order (see BlockOrder); true when it wrote any.
    bool WriteNextBlocks(std::uint64_t indexHead, bool finishing);
    // Hands the step's bytes to the output, from the ring or from where a lent block lies.
    bool Write(const BlockOrder::Step& step);
    // Gives the room of the written entries at the front back to the producers.
    void Release(const BlockOrder::Step& step);

    const std::size_t capacity_;
    const RoomWait wait_;
    // The part of the ring the producers use, from its start (RingFront): all of it until the card
    // shows that it is not in real time.
    std::atomic<std::size_t> front_;
    RingMemory ring_;
    Output output_;
    std::unique_ptr<NotedBlock[]> index_;
    // Per index slot: the lent block noted there has been written (its driver thread may return).
    std::unique_ptr<std::atomic<bool>[]> lentWritten_;
    BlockOrder order_;  // the writer's own

    // Serialises producers should the driver deliver from several threads; the writer never takes it.
    std::atomic_flag producerBusy_ = ATOMIC_FLAG_INIT;
    NumberRun noted_;  // the numbers of the entries noted; the producers' own, under producerBusy_
    // noted_.Next() for producers waiting for room; the writer's wake-up after each step reaches them.
    std::atomic<std::int64_t> nextToNote_{0};

    std::atomic<std::uint64_t> head_{0};       // bytes ever copied in
    std::atomic<std::uint64_t> tail_{0};       // bytes ever released by the writer
    std::atomic<std::uint64_t> indexHead_{0};  // entries ever noted
    std::atomic<std::uint64_t> indexTail_{0};  // entries ever released by the writer
    // Blocks dropped because the index was full.
    std::atomic<std::uint64_t> unindexedDrops_{0};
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
    std::atomic<std::uint64_t> gaps_{0};            // order_'s counts, for Counts()
    std::atomic<std::uint64_t> missingBlocks_{0};
    std::atomic<std::int64_t> highestNumber_{-1};
    std::atomic<std::uint64_t> largestBlockBytes_{0};
    std::atomic<bool> outputFailed_{false};

    std::atomic<bool> finishing_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    // A producer waiting for room or for its lent block to be written sleeps here; the writer wakes it
    // after each step.
    std::atomic<int> producerWaiting_{0};
    std::mutex roomMutex_;
    std::condition_variable room_;
    std::thread writer_;
};

}  // namespace vorn_acquire

#endif
