// SPDX-License-Identifier: Apache-2.0
#include "RxStream.h"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Errors.h>
#include <SoapySDR/Logger.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace vorn_soapy {
namespace {

std::atomic<BlockRing*> deliveringRing{nullptr};
// Deliveries inside Deliver: each counts itself before it reads the ring, and a drain reads the count
// after it has taken the ring away (both sequentially consistent), so a drain that sees none inside
// has no delivery left that found the ring.
std::atomic<int> deliveriesInside{0};
constexpr std::chrono::microseconds kDrainPollFirst{20};
constexpr std::chrono::microseconds kDrainPollMax{2000};

// How often a waiting reader looks for data; the card delivers blocks of about 10 ms.
constexpr std::chrono::microseconds kPollInterval{500};
constexpr std::size_t kRingRecords = 8192;
// Caps the ring at 1 GiB, so a fast stream may get less than ringSeconds_ of room.
constexpr double kRingBytesMax = 1024.0 * 1024 * 1024;

}  // namespace

RxStream::RxStream(std::vector<std::size_t> channels, SampleFormat format, double ringSeconds)
    : channels_(std::move(channels)), format_(format), ringSeconds_(ringSeconds), dc_(channels_.size()) {}

int RxStream::RequiredChannelCount() const {
    // Channels 1 and 3 need 4 card channels. The list must not be empty, as the result of
    // max_element is dereferenced.
    return static_cast<int>(*std::max_element(channels_.begin(), channels_.end())) + 1;
}

void RxStream::ResetRing(double frameRate, std::size_t cardChannels) {
    layout_.cardChannels = cardChannels;
    layout_.positions = channels_;  // frames hold channels 0, 1, ... in ascending order
    const double bytes =
        std::min(kRingBytesMax, ringSeconds_ * frameRate * static_cast<double>(layout_.FrameBytes()));
    const auto capacity = static_cast<std::size_t>(std::ceil(bytes));
    if (!ring_ || ring_->Capacity() < capacity || ring_->Capacity() > 2 * capacity + 4096) {
        ring_.reset();  // the old storage goes before the new one is touched
        ring_ = std::make_unique<BlockRing>(capacity, kRingRecords);
    } else {
        ring_->Clear();
    }
    frameRate_ = frameRate;
    dc_.Reset();
    frames_ = 0;
    nextNumber_ = 0;
    blockTaken_ = false;
    blockFrameOffset_ = 0;
}

void RxStream::Begin(double frameRate, std::size_t cardChannels) {
    const std::lock_guard<std::mutex> lock(readMutex_);
    ResetRing(frameRate, cardChannels);
    startNs_ = 0;
    restartGap_ = false;
    resuming_ = false;
}

void RxStream::Continue(double frameRate, std::size_t cardChannels) {
    const std::lock_guard<std::mutex> lock(readMutex_);
    // Every frame received so far, read or not, comes before the new acquisition.
    std::uint64_t received = frames_;
    if (ring_) {
        const std::size_t frameBytes = layout_.FrameBytes();
        BlockRing::Block block{};
        for (bool first = true; ring_->Front(block); first = false) {
            if (first && blockTaken_) {
                // Its gap and the frames read from it are in frames_ already.
                received += block.size / frameBytes - blockFrameOffset_;
            } else {
                received += block.droppedBytesBefore / frameBytes + block.size / frameBytes;
            }
            ring_->Release();
        }
    }
    startNs_ = TimeOfFrame(received);
    ResetRing(frameRate, cardChannels);
    restartGap_ = true;
    resuming_ = true;
}

void RxStream::Resume(long long restartNs) {
    const std::lock_guard<std::mutex> lock(readMutex_);
    startNs_ += std::max(0LL, restartNs);
    resuming_ = false;
}

void RxStream::SetActive(bool active) {
    {
        const std::lock_guard<std::mutex> lock(stateMutex_);
        active_ = active;
    }
    stateChanged_.notify_all();
}

bool RxStream::Active() const {
    const std::lock_guard<std::mutex> lock(stateMutex_);
    return active_;
}

void RxStream::Close() {
    {
        const std::lock_guard<std::mutex> lock(stateMutex_);
        closed_ = true;
        active_ = false;
    }
    stateChanged_.notify_all();
}

void RxStream::SetDcRemoval(bool on) {
    const std::lock_guard<std::mutex> lock(readMutex_);
    if (on && !dcRemoval_) dc_.Reset();
    dcRemoval_ = on;
}

void RxStream::Deliver(int number, const unsigned char* data, int size) {
    deliveriesInside.fetch_add(1);
    BlockRing* ring = deliveringRing.load();
    if (ring != nullptr && size >= 0) ring->Push(number, data, static_cast<std::size_t>(size));
    deliveriesInside.fetch_sub(1, std::memory_order_release);
}

void RxStream::SetDelivering(RxStream* stream) {
    deliveringRing.store(stream != nullptr ? stream->ring_.get() : nullptr);
    if (stream != nullptr) return;
    // The drain. A delivery that comes in meanwhile finds no ring and leaves at once, so the count falls
    // to zero between the driver's blocks however long the card goes on.
    auto pause = kDrainPollFirst;
    while (deliveriesInside.load(std::memory_order_acquire) != 0) {
        std::this_thread::sleep_for(pause);
        pause = std::min(kDrainPollMax, 2 * pause);
    }
}

long long RxStream::TimeOfFrame(std::uint64_t frame) const {
    return startNs_ + std::llround(static_cast<double>(frame) * 1e9 / frameRate_);
}

int RxStream::WaitForActivation(std::chrono::steady_clock::time_point deadline, long timeoutUs) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    if (!active_ && !closed_)
        SoapySDR::logf(SOAPY_SDR_TRACE, "vorn: readStream waits up to %ld us for the stream's activation",
                       timeoutUs);
    stateChanged_.wait_until(lock, deadline, [this] { return active_ || closed_; });
    if (closed_) return SOAPY_SDR_STREAM_ERROR;
    return active_ ? 0 : SOAPY_SDR_TIMEOUT;
}

int RxStream::Read(void* const* buffers, std::size_t elements, int& flags, long long& timeNs,
                   long timeoutUs) {
    flags = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(std::max(0L, timeoutUs));
    for (;;) {
        const int state = WaitForActivation(deadline, timeoutUs);
        if (state != 0) return state;
        if (elements == 0) return 0;
        {
            const std::lock_guard<std::mutex> lock(readMutex_);
            const int result = TakeAvailable(buffers, std::min(elements, kStreamMtu), flags, timeNs);
            if (result > 0 && dcRemoval_)
                dc_.Apply(format_, buffers, static_cast<std::size_t>(result), frameRate_);
            if (result != 0) return result;
        }
        // The callback never wakes a reader (it takes no lock): a reader waiting for data looks again.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return SOAPY_SDR_TIMEOUT;
        std::this_thread::sleep_until(std::min(deadline, now + kPollInterval));
    }
}

int RxStream::TakeAvailable(void* const* buffers, std::size_t elements, int& flags, long long& timeNs) {
    if (resuming_) return 0;
    const std::size_t frameBytes = layout_.FrameBytes();
    std::size_t produced = 0;
    BlockRing::Block block{};
    while (produced < elements && ring_->Front(block)) {
        const std::size_t blockFrames = block.size / frameBytes;
        if (!blockTaken_) {
            const std::int64_t skippedNumbers = block.number > nextNumber_ ? block.number - nextNumber_ : 0;
            const auto missing = static_cast<std::uint64_t>(skippedNumbers);
            if (missing > 0 || block.droppedBlocksBefore > 0 || restartGap_) {
                if (produced > 0) break;  // the data before the gap go out first
                const std::uint64_t lostOnTheCard =
                    missing > block.droppedBlocksBefore ? missing - block.droppedBlocksBefore : 0;
                frames_ += block.droppedBytesBefore / frameBytes + lostOnTheCard * blockFrames;
                nextNumber_ = std::max(nextNumber_, static_cast<std::int64_t>(block.number) + 1);
                blockTaken_ = true;
                blockFrameOffset_ = 0;
                restartGap_ = false;
                return SOAPY_SDR_OVERFLOW;
            }
            nextNumber_ = std::max(nextNumber_, static_cast<std::int64_t>(block.number) + 1);
            blockTaken_ = true;
            blockFrameOffset_ = 0;
        }
        if (produced == 0) {
            flags |= SOAPY_SDR_HAS_TIME;
            timeNs = TimeOfFrame(frames_);
        }
        const std::size_t count = std::min(elements - produced, blockFrames - blockFrameOffset_);
        CopyFrames(block.data + blockFrameOffset_ * frameBytes, count, layout_, format_, buffers, produced);
        produced += count;
        frames_ += count;
        blockFrameOffset_ += count;
        if (blockFrameOffset_ == blockFrames) {
            ring_->Release();
            blockTaken_ = false;
        }
    }
    return static_cast<int>(produced);
}

}  // namespace vorn_soapy
