// SPDX-License-Identifier: Apache-2.0
#include "RxStream.h"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Errors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace vorn_soapy {
namespace {

// Passes card blocks from the delivery threads through a ring to the reader, which turns them into
// frames with a time. Begin may replace the ring, so SetDelivering has to come after it to publish
// the current one to Deliver. Read polls TakeAvailable until data or a gap turns up or the
// deadline passes. The frame count, the expected block number and the offset in the front block
// carry the position from one Read to the next.
std::atomic<BlockRing*> deliveringRing{nullptr};

// How often a waiting reader looks for data; the card delivers blocks of about 10 ms.
constexpr std::chrono::microseconds kPollInterval{500};
constexpr std::size_t kRingRecords = 8192;
// Caps the ring at 1 GiB, so a fast stream may get less than ringSeconds_ of room.
constexpr double kRingBytesMax = 1024.0 * 1024 * 1024;

}  // namespace

RxStream::RxStream(std::vector<std::size_t> channels, SampleFormat format, double ringSeconds)
    : channels_(std::move(channels)), format_(format), ringSeconds_(ringSeconds) {}

int RxStream::RequiredChannelCount() const {
    // Channels 1 and 3 need 4 card channels. The list must not be empty, as the result of
    // max_element is dereferenced.
    return static_cast<int>(*std::max_element(channels_.begin(), channels_.end())) + 1;
}

void RxStream::Begin(double frameRate, std::size_t cardChannels) {
    const std::lock_guard<std::mutex> lock(readMutex_);
    layout_.cardChannels = cardChannels;
    layout_.positions = channels_;  // frames hold channels 0, 1, ... in ascending order
    const double bytes =
        std::min(kRingBytesMax, ringSeconds_ * frameRate * static_cast<double>(layout_.FrameBytes()));
    const auto capacity = static_cast<std::size_t>(std::ceil(bytes));
    // A ring that is large enough and not far too large is reused: for a need of 1,000,000 bytes,
    // one of up to 2,004,096 stays.
    if (!ring_ || ring_->Capacity() < capacity || ring_->Capacity() > 2 * capacity + 4096) {
        ring_.reset();  // the old storage goes before the new one is touched
        ring_ = std::make_unique<BlockRing>(capacity, kRingRecords);
    } else {
        ring_->Clear();
    }
    frameRate_ = frameRate;
    frames_ = 0;
    nextNumber_ = 0;
    blockTaken_ = false;
    blockFrameOffset_ = 0;
}

void RxStream::SetActive(bool active) { active_.store(active, std::memory_order_release); }

std::size_t RxStream::RingBytes() const { return ring_ ? ring_->Capacity() : 0; }

void RxStream::Deliver(int number, const unsigned char* data, int size) {
    BlockRing* ring = deliveringRing.load(std::memory_order_acquire);
    // A negative size would turn into a huge std::size_t, so such a block is ignored.
    if (ring != nullptr && size >= 0) ring->Push(number, data, static_cast<std::size_t>(size));
}

void RxStream::SetDelivering(RxStream* stream) {
    // Pairs with the acquire load in Deliver: a delivery thread that sees the pointer also sees
    // the finished ring.
    deliveringRing.store(stream != nullptr ? stream->ring_.get() : nullptr, std::memory_order_release);
}

long long RxStream::TimeOfFrame(std::uint64_t frame) const {
    // Frame 3 at 2e6 frames per second gives 1500 ns.
    return std::llround(static_cast<double>(frame) * 1e9 / frameRate_);
}

int RxStream::Read(void* const* buffers, std::size_t elements, int& flags, long long& timeNs,
                   long timeoutUs) {
    flags = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(std::max(0L, timeoutUs));
    if (!Active()) {
        std::this_thread::sleep_until(deadline);
        return SOAPY_SDR_TIMEOUT;
    }
    if (elements == 0) return 0;
    for (;;) {
        {
            // Held for one attempt and not during the sleep, so Begin can take the mutex between
            // polls.
            const std::lock_guard<std::mutex> lock(readMutex_);
            const int result = TakeAvailable(buffers, std::min(elements, kStreamMtu), flags, timeNs);
            if (result != 0) return result;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || !Active()) break;
        std::this_thread::sleep_until(std::min(deadline, now + kPollInterval));
    }
    return SOAPY_SDR_TIMEOUT;
}

int RxStream::TakeAvailable(void* const* buffers, std::size_t elements, int& flags, long long& timeNs) {
    const std::size_t frameBytes = layout_.FrameBytes();
    std::size_t produced = 0;
    BlockRing::Block block{};
    while (produced < elements && ring_->Front(block)) {
        const std::size_t blockFrames = block.size / frameBytes;
        if (!blockTaken_) {
            // A late block numbered below nextNumber_ counts as no gap, and the std::max below
            // keeps the expected number from moving back.
            const std::int64_t skippedNumbers = block.number > nextNumber_ ? block.number - nextNumber_ : 0;
            const auto missing = static_cast<std::uint64_t>(skippedNumbers);
            if (missing > 0 || block.droppedBlocksBefore > 0) {
                // blockTaken_ is still false here, so the next call meets the same block and tells
                // the gap then.
                if (produced > 0) break;  // the data before the gap go out first
                // With 10 expected, block 15 arriving and 3 dropped by the ring, 5 are missing and
                // 2 were lost on the card. The dropped bytes give the first share of frames; the
                // other 2 blocks are taken to be as long as this one.
                const std::uint64_t lostOnTheCard =
                    missing > block.droppedBlocksBefore ? missing - block.droppedBlocksBefore : 0;
                frames_ += block.droppedBytesBefore / frameBytes + lostOnTheCard * blockFrames;
                nextNumber_ = std::max(nextNumber_, static_cast<std::int64_t>(block.number) + 1);
                // The block stays at the front with its gap told, so the next call goes straight
                // to its data.
                blockTaken_ = true;
                blockFrameOffset_ = 0;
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
        // A block longer than the request stays at the front for the next call. It is freed only
        // after the copy, because Release ends the validity of block.data; a block shorter than
        // one frame is freed here too.
        if (blockFrameOffset_ == blockFrames) {
            ring_->Release();
            blockTaken_ = false;
        }
    }
    return static_cast<int>(produced);
}

}  // namespace vorn_soapy
