// SPDX-License-Identifier: Apache-2.0
#include "BlockDelivery.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "DriverLog.h"

namespace rmidsim {
namespace {
// Run sets this at the start of each delivery thread, so code called from the data function can
// find out that it is on one.
thread_local BlockDelivery* t_delivery = nullptr;

// Sequence numbers as the data function receives them: block numbers wrapped into the int range.
int SequenceNumber(std::uint64_t block) {
    // The modulus is 2^31: block 2147483647 keeps its number, 2147483648 becomes 0, and the result
    // is never negative.
    return static_cast<int>(block % (std::uint64_t{std::numeric_limits<int>::max()} + 1));
}
}  // namespace

BlockDelivery::BlockDelivery(DeliveryPlan plan, SignalPeriod signal)
    : plan_(std::move(plan)),
      signal_(std::move(signal)),
      start_(Clock::now()),
      stopAt_(std::numeric_limits<Clock::rep>::max()) {
    // Set to the full number before the first thread starts, so that one ending early cannot bring
    // the count to 0 and log the end while others are still being made.
    activeThreads_ = plan_.threads;
    if (plan_.bursts.Any()) {
        burstBlocks_.assign(
            static_cast<std::size_t>(plan_.threads),
            std::vector<std::int16_t>(plan_.blockFrames * plan_.format.frameBytes / sizeof(std::int16_t)));
    }
    try {
        for (int thread = 0; thread < plan_.threads; ++thread)
            threads_.emplace_back([this, thread] { Run(static_cast<std::uint64_t>(thread)); });
    } catch (...) {
        // A thread that could not be made: the ones running end before the failure goes on to Start.
        RequestStop(true);
        // The destructor does not run when a constructor throws, and destroying a std::thread that
        // is still joinable terminates the program.
        for (std::thread& thread : threads_) thread.join();
        throw;
    }
}

BlockDelivery::~BlockDelivery() {
    RequestStop(true);
    for (std::thread& thread : threads_) thread.join();
}

BlockDelivery* BlockDelivery::OnThisThread() { return t_delivery; }

// The stores are made under wakeMutex_, so a thread in WaitForFrames cannot check StopDue, miss
// the change and then sleep through the notification. Only the first request with grace sets the
// stop time, so repeating it does not put off the end; an immediate one overrides it at any
// moment. With 500 blocks handed out and stopGraceBlocks 4, stopAfter_ becomes 504.
void BlockDelivery::RequestStop(bool immediately) {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        if (immediately) {
            stopNow_.store(true);
        } else if (stopAt_.load() == std::numeric_limits<Clock::rep>::max()) {
            // The block count first: a thread that sees the stop time sees what it still owes.
            stopAfter_.store(handedOut_.load() + plan_.stopGraceBlocks);
            stopAt_.store((Clock::now() + Clock::duration(plan_.stopGrace)).time_since_epoch().count());
        }
    }
    wake_.notify_all();
    // A thread waiting for file room sleeps on the file's own condition variable, which wake_ does
    // not reach.
    if (plan_.file) plan_.file->Wake();
}

bool BlockDelivery::StopDue() const {
    // Loads stopAt_ before stopAfter_, the reverse of the stores in RequestStop. The other way
    // round, a thread could pair the new stop time with the old block count of 0 and end too
    // early.
    return stopNow_.load() || (Clock::now().time_since_epoch().count() >= stopAt_.load() &&
                               handedOut_.load() >= stopAfter_.load());
}

BlockDelivery::Clock::time_point BlockDelivery::WakeBy(Clock::time_point wanted) const {
    const Clock::time_point stopAt{Clock::duration(stopAt_.load())};
    return stopAt > Clock::now() ? std::min(wanted, stopAt) : wanted;
}

bool BlockDelivery::WaitForFrames(std::uint64_t frames) {
    if (plan_.fast) return !StopDue();
    // Counted from start_ and not from the previous block, so delays do not add up. At 500000
    // frames per second and pace 1.5, frame 1000000 is due 3 s after the start.
    const auto due = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                  static_cast<double>(frames) / plan_.format.frameRate * plan_.pace));
    std::unique_lock<std::mutex> lock(wakeMutex_);
    while (!StopDue()) {
        if (Clock::now() >= due) return true;
        wake_.wait_until(lock, WakeBy(due));
    }
    return false;
}

bool BlockDelivery::WaitForFileRoom() {
    // Bounded waits: a stop request moves stopAt_ and wakes the file, and is seen on the next round.
    constexpr std::chrono::seconds kLongestWait{1};
    const std::size_t blockBytes = plan_.blockFrames * plan_.format.frameBytes;
    while (!StopDue()) {
        // Also true once writing has failed: the Write that follows in Run then returns false and
        // ends the delivery as kWriteFailed.
        if (plan_.file->WaitForRoom(blockBytes, WakeBy(Clock::now() + kLongestWait))) return true;
    }
    return false;
}

std::uint64_t BlockDelivery::OverflowedBlocks(std::uint64_t block) const {
    // With several threads a skip would move Run's block number off this thread's own series and
    // onto blocks that another thread delivers.
    if (plan_.fast || plan_.threads > 1) return 0;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count() / plan_.pace;
    auto available = static_cast<std::uint64_t>(elapsed * plan_.format.frameRate);
    if (plan_.format.totalFrames != 0) available = std::min(available, plan_.format.totalFrames);
    const std::uint64_t position = block * plan_.blockFrames;
    if (available <= position) return 0;
    // Only whole blocks count. With 1000 frames a block, 4 buffers, block 10 next and 17500 frames
    // available, 7 blocks are pending and 3 are lost, so delivery goes on at block 13.
    const std::uint64_t pending = (available - position) / plan_.blockFrames;
    const auto held = static_cast<std::uint64_t>(plan_.bufferCount);
    return pending > held ? pending - held : 0;
}

// Block b covers stream frames [b * blockFrames, (b + 1) * blockFrames), the last one cut at the
// capture's end; thread number firstBlock delivers blocks firstBlock, firstBlock + threads, ...
void BlockDelivery::Run(std::uint64_t firstBlock) {
    t_delivery = this;
    const std::uint64_t total = plan_.format.totalFrames;
    const auto step = static_cast<std::uint64_t>(plan_.threads);
    Tally tally;
    EndReason reason = EndReason::kStopped;
    for (std::uint64_t block = firstBlock;; block += step) {
        if (total != 0 && block * plan_.blockFrames >= total) {
            reason = EndReason::kCaptureComplete;
            break;
        }
        // Evaluated again after a drop, because block has moved on and may now be the shorter last
        // one: of 2500 frames in blocks of 1000, block 2 has 500.
        const auto frameCount = [&] {
            const std::uint64_t position = block * plan_.blockFrames;
            return total == 0 ? plan_.blockFrames
                              : std::min<std::uint64_t>(plan_.blockFrames, total - position);
        };
        if (!WaitForFrames(block * plan_.blockFrames + frameCount())) break;
        if (plan_.file && !WaitForFileRoom()) break;
        const std::uint64_t dropped = OverflowedBlocks(block);
        block += dropped;
        tally.lost += dropped;
        const std::uint64_t frames = frameCount();
        const unsigned char* data = Slice(block * plan_.blockFrames, frames, firstBlock);
        const std::size_t bytes = static_cast<std::size_t>(frames) * plan_.format.frameBytes;
        // Counted before the block is passed on, so a stop requested from inside the data function
        // takes the block in hand as delivered and the grace blocks come on top of it.
        handedOut_.fetch_add(1);
        if (plan_.file) {
            if (!plan_.file->Write(data, bytes)) {
                reason = EndReason::kWriteFailed;
                break;
            }
        } else {
            plan_.fetch(plan_.device, plan_.tag, SequenceNumber(block), data, static_cast<int>(bytes));
        }
        ++tally.blocks;
        tally.bytes += bytes;
        if (StopDue()) break;
    }
    Finish(reason, tally);
}

const unsigned char* BlockDelivery::Slice(std::uint64_t first, std::uint64_t frames, std::uint64_t thread) {
    const unsigned char* plain = signal_.At(first);
    if (!plan_.bursts.Touches(first, frames)) return plain;
    // Each thread draws into its own buffer, which needs no lock but is overwritten by that
    // thread's next block with a burst.
    std::int16_t* const copy = burstBlocks_[static_cast<std::size_t>(thread)].data();
    plan_.bursts.Draw(first, frames, reinterpret_cast<const std::int16_t*>(plain), copy);
    return reinterpret_cast<const unsigned char*>(copy);
}

// Merges one thread's results; the last thread to end closes the file and logs the end.
void BlockDelivery::Finish(EndReason reason, const Tally& tally) {
    {
        std::lock_guard<std::mutex> lock(endMutex_);
        total_.blocks += tally.blocks;
        total_.bytes += tally.bytes;
        total_.lost += tally.lost;
        // reason_ starts as kCaptureComplete, the weakest: one stopped thread turns it into
        // kStopped, and a failed write is never replaced.
        if (reason_ != EndReason::kWriteFailed && reason != EndReason::kCaptureComplete) reason_ = reason;
        if (--activeThreads_ > 0) return;
    }
    LogEnd();
    running_.store(false);
}

void BlockDelivery::LogEnd() {
    if (plan_.file) {
        // The file's own counts: blocks queued but never written (after a failed write) are not in it.
        plan_.file->Close();
        if (!plan_.file->WriteError().empty()) reason_ = EndReason::kWriteFailed;
        total_.blocks = plan_.file->WrittenSlices();
        total_.bytes = plan_.file->WrittenBytes();
    }
    const std::string closeError = plan_.file ? plan_.file->CloseError() : std::string();
    const bool closed = closeError.empty();
    std::string text = "RMidDriver: acquisition ended, ";
    switch (reason_) {
        case EndReason::kStopped:
            text += "stopped by the host";
            break;
        case EndReason::kCaptureComplete: {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", plan_.capSize);
            text += std::string("capture size of ") + seconds + " s reached";
            break;
        }
        case EndReason::kWriteFailed:
            text += "writing " + Quoted(plan_.file->Name()) + " failed (" + plan_.file->WriteError() + ")";
            break;
    }
    if (!closed) text += ", closing " + Quoted(plan_.file->Name()) + " failed (" + closeError + ")";
    text += ": " + std::to_string(total_.blocks) + " blocks, " + std::to_string(total_.bytes) + " bytes, " +
            std::to_string(total_.lost) + " lost";
    // A capture stopped by the host still has a complete file; only a failed write or close makes
    // it cut short.
    const bool complete = closed && reason_ != EndReason::kWriteFailed;
    if (plan_.file) text += ", file " + Quoted(plan_.file->Name()) + (complete ? " complete" : " cut short");
    Log(!complete || total_.lost != 0 ? LogLevel::kWarning : LogLevel::kInfo, text);
}

}  // namespace rmidsim
