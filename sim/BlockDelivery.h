// SPDX-License-Identifier: Apache-2.0
// The card's delivery of one started acquisition: delivery threads of its own hand out slices of the
// precomputed signal, block by block, to the data function (capture mode 0) or to the capture file
// (mode 1), paced in real time or as fast as possible, and one line with the totals is logged when it
// ends. DeliveryPlan is what Device decided at the start: format, block size, pacing, destination.
#ifndef RMID_SIM_BLOCK_DELIVERY_H
#define RMID_SIM_BLOCK_DELIVERY_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CaptureFile.h"
#include "RMidDriver.h"
#include "Settings.h"
#include "SignalBursts.h"
#include "SignalSynthesis.h"

namespace rmidsim {

struct DeliveryPlan {
    StreamFormat format;
    double capSize = 0.0;
    std::size_t blockFrames = 0;
    int bufferCount = 0;  // blocks the card holds for a slow host before it loses the oldest
    bool fast = false;
    double pace = 1.0;  // seconds of delivery per second of data (above 1: slower than real time)
    int threads = 1;    // delivery threads; block i goes out on thread i % threads
    std::chrono::milliseconds stopGrace{0};  // how long blocks keep coming after a stop request
    std::uint64_t stopGraceBlocks = 0;       // and how many at least, however late the threads run
    void* device = nullptr;
    int tag = 0;
    RMidFetchDataFunc fetch = nullptr;  // used in capture mode 0
    std::unique_ptr<CaptureFile> file;  // used in capture mode 1, with one thread
    BlockBursts bursts;
};

class BlockDelivery {
public:
    BlockDelivery(DeliveryPlan plan, SignalPeriod signal);
    // Ends the delivery at once and waits for its threads; never to be destroyed on one of them.
    ~BlockDelivery();
    BlockDelivery(const BlockDelivery&) = delete;
    BlockDelivery& operator=(const BlockDelivery&) = delete;

    // Asks the delivery threads to end after the plan's stop grace (or at once); returns at once.
    void RequestStop(bool immediately = false);
    // True when a stop request leaves the threads running for a while.
    bool StopsLate() const { return plan_.stopGrace.count() > 0; }
    // True until the end has been logged.
    bool Running() const { return running_.load(); }

    // The delivery whose thread is the calling thread, or null.
    static BlockDelivery* OnThisThread();

private:
    using Clock = std::chrono::steady_clock;
    enum class EndReason { kStopped, kCaptureComplete, kWriteFailed };
    struct Tally {
        std::uint64_t blocks = 0;
        std::uint64_t bytes = 0;
        std::uint64_t lost = 0;
    };
    void Run(std::uint64_t firstBlock);
    // The bytes of `frames` frames of the stream from frame `first` on: a slice of the signal table, or
    // with a burst among them a copy in the burst block of delivery thread `thread`.
    const unsigned char* Slice(std::uint64_t first, std::uint64_t frames, std::uint64_t thread);
    bool StopDue() const;
    // `wanted`, or the stop time when that comes first and is still ahead: a thread that owes blocks
    // after the stop time waits for its data, not in a busy loop.
    Clock::time_point WakeBy(Clock::time_point wanted) const;
    // Waits until `frames` frames of the stream exist; false when a stop became due meanwhile.
    bool WaitForFrames(std::uint64_t frames);
    // Waits until the capture file has room for a block (the disk falling behind holds delivery up as a
    // slow data function does); false when a stop became due meanwhile.
    bool WaitForFileRoom();
    // Blocks from `block` on that the card has lost because delivery fell behind its buffers.
    std::uint64_t OverflowedBlocks(std::uint64_t block) const;
    void Finish(EndReason reason, const Tally& tally);
    void LogEnd();

    DeliveryPlan plan_;
    SignalPeriod signal_;
    Clock::time_point start_;
    // The threads end at stopAt_ (time since the clock's epoch) once handedOut_ (blocks passed to the
    // data function or the file) has reached stopAfter_, or at once when stopNow_ is set.
    std::atomic<Clock::rep> stopAt_;
    std::atomic<std::uint64_t> handedOut_{0};
    std::atomic<std::uint64_t> stopAfter_{0};
    std::atomic<bool> stopNow_{false};
    std::atomic<bool> running_{true};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::mutex endMutex_;  // guards the merged results below
    int activeThreads_ = 0;
    Tally total_;
    EndReason reason_ = EndReason::kCaptureComplete;
    // Per thread, room for a block with a burst drawn in; none without bursts.
    std::vector<std::vector<std::int16_t>> burstBlocks_;
    std::vector<std::thread> threads_;
};

}  // namespace rmidsim

#endif
