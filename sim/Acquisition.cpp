/*
 * Hands slices of a precomputed signal to a data function or a capture file, from one thread that
 * the constructor starts. Each round of Run waits until the block's last frame is due, skips
 * blocks lost to a slow receiver, delivers the slice and then advances the position and counters.
 * The counters belong to that thread and need no lock; other threads reach it through
 * stopRequested_ and wake_. However the loop ends, LogEnd reports before running_ turns false.
 */
#include "Acquisition.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "DriverLog.h"

namespace rmidsim {
namespace {
thread_local Acquisition* t_acquisition = nullptr;

std::string Totals(std::uint64_t blocks, std::uint64_t bytes, std::uint64_t lost) {
    return std::to_string(blocks) + " blocks, " + std::to_string(bytes) + " bytes, " + std::to_string(lost) +
           " lost";
}
}  // namespace

Acquisition::Acquisition(AcquisitionPlan plan, SignalPeriod signal)
    : plan_(std::move(plan)), signal_(std::move(signal)), start_(std::chrono::steady_clock::now()) {
    thread_ = std::thread([this] { Run(); });
}

Acquisition::~Acquisition() {
    RequestStop();
    Join();
}

Acquisition* Acquisition::OnThisThread() { return t_acquisition; }

void Acquisition::RequestStop() {
    {
        // The flag changes under the mutex so that it cannot slip in between a waiter's test of it
        // and its going to sleep, which would lose the wake-up.
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stopRequested_.store(true);
    }
    wake_.notify_all();
}

void Acquisition::Join() {
    if (thread_.joinable()) thread_.join();
}

bool Acquisition::WaitForFrames(std::uint64_t frames) {
    if (plan_.fast) return !stopRequested_.load();
    // Due times count from start_, not from the previous block, so delays do not add up: at 1000
    // frames per second, frame 5000 is due 5 s after the start.
    const auto due =
        start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(static_cast<double>(frames) / plan_.format.frameRate));
    std::unique_lock<std::mutex> lock(wakeMutex_);
    return !wake_.wait_until(lock, due, [this] { return stopRequested_.load(); });
}

void Acquisition::DropOverflowedBlocks() {
    if (plan_.fast) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    auto available = static_cast<std::uint64_t>(elapsed * plan_.format.frameRate);
    if (plan_.format.totalFrames != 0) available = std::min(available, plan_.format.totalFrames);
    if (available <= position_) return;
    // Whole blocks waiting beyond the buffers are lost: with 100-frame blocks, position 300, 1050
    // frames available and 4 buffers, 7 are pending, 3 are dropped and delivery resumes at 600.
    const std::uint64_t pending = (available - position_) / plan_.blockFrames;
    const auto held = static_cast<std::uint64_t>(plan_.bufferCount);
    if (pending <= held) return;
    const std::uint64_t dropped = pending - held;
    position_ += dropped * plan_.blockFrames;
    // The number advances with the loss, so the data function sees a gap as wide as the blocks it
    // missed.
    sequence_ += dropped;
    lost_ += dropped;
}

void Acquisition::Run() {
    t_acquisition = this;
    const std::uint64_t total = plan_.format.totalFrames;
    EndReason reason = EndReason::kStopped;
    std::string writeError;
    while (true) {
        std::uint64_t frames = plan_.blockFrames;
        if (total != 0) {
            if (position_ >= total) {
                reason = EndReason::kCaptureComplete;
                break;
            }
            frames = std::min<std::uint64_t>(frames, total - position_);
        }
        if (!WaitForFrames(position_ + frames)) break;
        DropOverflowedBlocks();
        // The skip may have moved position_, so the cut at the capture's end is worked out again.
        if (total != 0) frames = std::min<std::uint64_t>(frames, total - position_);
        const unsigned char* data = signal_.At(position_);
        const std::size_t bytes = static_cast<std::size_t>(frames) * plan_.format.frameBytes;
        if (plan_.file) {
            if (!plan_.file->Write(data, bytes, writeError)) {
                reason = EndReason::kWriteFailed;
                break;
            }
        } else {
            const int number =
                static_cast<int>(sequence_ % (std::uint64_t{std::numeric_limits<int>::max()} + 1));
            plan_.fetch(plan_.device, plan_.tag, number, data, static_cast<int>(bytes));
        }
        position_ += frames;
        ++sequence_;
        ++blocks_;
        bytes_ += bytes;
        // A stop seen here ends the run as kStopped, even when this block was the capture's last.
        if (stopRequested_.load()) break;
    }
    LogEnd(reason, writeError);
    running_.store(false);
}

void Acquisition::LogEnd(EndReason reason, const std::string& writeError) {
    std::string closeError;
    const bool closed = !plan_.file || plan_.file->Close(closeError);
    std::string text = "RMidDriver: acquisition ended, ";
    switch (reason) {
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
            text += "writing " + Quoted(plan_.file->Name()) + " failed (" + writeError + ")";
            break;
    }
    if (!closed) text += ", closing " + Quoted(plan_.file->Name()) + " failed (" + closeError + ")";
    text += ": " + Totals(blocks_, bytes_, lost_);
    const bool complete = closed && reason != EndReason::kWriteFailed;
    if (plan_.file) text += ", file " + Quoted(plan_.file->Name()) + (complete ? " complete" : " cut short");
    // Lost blocks alone raise the line to a warning, even if the file is complete.
    const bool fault = !complete || lost_ != 0;
    Log(fault ? LogLevel::kWarning : LogLevel::kInfo, text);
}

}  // namespace rmidsim
