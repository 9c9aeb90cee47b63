// SPDX-License-Identifier: Apache-2.0
// vorn-acquire's recording engine: one ring of blocks that the driver's threads fill and several
// consumers read (tool/BlockConsumer.h): the data file first, then taps such as the live view's.
//
// The rules, all of them decided by the ledger (tool/BlockLedger.h, plain code) from what the engine
// passes in; nothing is inferred from the time between blocks or from the card's messages.
//
// Order. Every consumer gets the blocks in the order of their numbers, however many threads the driver
// delivers from and however long one of them takes. A block is noted under its number the moment its
// thread calls, also while it waits for room, so a number that a thread holds is never given up. A number
// that has not come is given up (a gap of blocks not delivered, its size taken as the block before's) only
// at the end of the run, or, with a card that may lose blocks, once the ring is full of blocks waiting for
// it and every delivery thread seen has delivered a higher number. A number below the ones already
// published (a repeat, or one given up on that comes late) is written where it comes, an out-of-order gap.
//
// A full ring. What a block that finds no room does follows from the card's pacing, known before the
// start (tool/CardPacing.h):
//   kWaits     the card loses nothing by waiting: the block waits however long the destination takes.
//              The next block to be published never waits for room: it is lent, written by the consumers
//              from the driver's memory while its thread waits, which also saves a copy; the other blocks
//              are copied into a front of the ring a few blocks long (tool/RingFront.h).
//   kRealTime  the card keeps its own clock: a block waits as long as the driver's buffers absorb
//              (tool/RoomWait.h), then the tool drops it, counted with its bytes and marked where it would
//              have been. The next block is lent only when nothing published waits to be written before it.
//   kUnknown   (the default) blocks wait however long, and the next block is lent when it finds no room:
//              a card that waits loses nothing; a card in real time loses blocks on its side, and each
//              number it skips is counted as missing.
//
// Consumers. A consumer that loses nothing (the file) holds the ring until it is done with each block; one
// that skips (the view) holds only the block it is reading, so it never costs the file a block. A consumer
// whose Take fails gets nothing more, and the rest counts as not taken for it alone.
//
// Threads. The driver's threads copy their blocks in, each consumer's thread hands them on; every
// decision is taken under one mutex, the copies and writes are made outside it. Producers wait on one
// condition variable (room, a lent block done, the next number reached), consumers on another (a block
// published or copied).
//
// The SoapySDR module's ring (soapy/BlockRing.h) is not this one: there a block never waits for room and
// the reader converts each block where it lies, with no file and no order to restore.
#ifndef VORN_ACQUIRE_BLOCK_SINK_H
#define VORN_ACQUIRE_BLOCK_SINK_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "BlockConsumer.h"
#include "BlockLedger.h"
#include "CardPacing.h"
#include "FileConsumer.h"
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
    std::uint64_t waitingBlocks = 0;  // blocks waiting for room, or lent and not yet written, now
    double waitSeconds = 0.0;         // time the driver's threads spent waiting for room or a lent write
    std::uint64_t gaps = 0;           // places where the written blocks' numbers did not run on by one
    std::uint64_t missingBlocks = 0;  // block numbers skipped over at those places
    std::int64_t highestNumber = -1;  // the highest block number received; -1 before the first
    std::uint64_t largestBlockBytes = 0;
    bool outputFailed = false;
};

class BlockSink {
public:
    using Output = FileConsumer::Output;

    // taps: further consumers, which outlive the sink. wait: used for a card in real time.
    BlockSink(std::size_t capacityBytes, CardPacing pacing, RoomWait wait, Output output,
              std::vector<BlockConsumer*> taps = {});
    ~BlockSink();
    BlockSink(const BlockSink&) = delete;
    BlockSink& operator=(const BlockSink&) = delete;

    // Driver thread: one block, numbered from 0.
    void OnBlock(int number, const unsigned char* data, int size);

    // Hands out everything noted, then ends the consumers' threads. Call once no block can arrive.
    void Finish();

    // Safe from any thread while blocks arrive.
    SinkCounts Counts() const;

    // In output order; call after Finish(). Drops one after another at one place are one record.
    const std::vector<SinkGap>& GapRecords() const { return ledger_.Records(); }

    // The plug-in's callback has no context argument, so one sink at a time is reachable through it (as
    // one ring is through the SoapySDR module's RxStream::Deliver: two lines over each host's own type).
    static void SetActive(BlockSink* sink);
    static void Deliver(int number, const unsigned char* data, int size);

private:
    void Consume(std::size_t index);
    // Hands the take's bytes to the consumer, split where the ring wraps; false when it refused them.
    bool Hand(BlockConsumer& consumer, const BlockLedger::Take& take) const;

    const std::size_t capacity_;
    const CardPacing pacing_;
    RingMemory ring_;
    FileConsumer file_;
    std::vector<BlockConsumer*> consumers_;  // the file first

    mutable std::mutex mutex_;
    std::condition_variable producers_;  // room, a lent block retired, the next number moved
    std::condition_variable published_;
    BlockLedger ledger_;
    std::uint64_t waiting_ = 0;  // producers waiting
    std::vector<std::thread> threads_;
};

}  // namespace vorn_acquire

#endif
