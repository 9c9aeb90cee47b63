// SPDX-License-Identifier: Apache-2.0
#include "SnapshotTap.h"

#include <algorithm>
#include <cstring>

namespace vorn_view {

// Passes one buffer back and forth between two threads through state_: Offer fills it and sets
// kFull, Full exposes it and Rearm returns it. Only the side whose turn state_ shows may touch the
// bytes.
SnapshotTap::SnapshotTap(std::size_t capacityBytes, std::size_t frameBytes)
    : capacity_(capacityBytes), frameBytes_(frameBytes), buffer_(new unsigned char[capacityBytes]) {}

void SnapshotTap::Offer(const unsigned char* data, std::size_t size) {
    const std::uint64_t at = offered_;
    // Counted even while the buffer is full, or the frame position below would drift.
    offered_ += size;
    if (state_.load(std::memory_order_acquire) != kFilling) return;
    std::size_t skip = 0;
    if (filled_ == 0) {
        // A snapshot starts on a frame: the spans the writer hands over need not.
        const std::uint64_t intoFrame = at % frameBytes_;
        // With 8-byte frames and at 20, intoFrame is 4 and skip is 4.
        skip = static_cast<std::size_t>(intoFrame == 0 ? 0 : frameBytes_ - intoFrame);
        if (skip >= size) return;
    }
    const std::size_t taken = std::min(size - skip, capacity_ - filled_);
    std::memcpy(buffer_.get() + filled_, data + skip, taken);
    filled_ += taken;
    if (filled_ == capacity_) {
        filled_ = 0;
        // Release makes the copied bytes visible to the acquire load in Full.
        state_.store(kFull, std::memory_order_release);
    }
}

void SnapshotTap::Restart() {
    if (state_.load(std::memory_order_acquire) == kFilling) filled_ = 0;
}

const unsigned char* SnapshotTap::Full() const {
    return state_.load(std::memory_order_acquire) == kFull ? buffer_.get() : nullptr;
}

// Release keeps the view's reads ahead of the next copy in Offer.
void SnapshotTap::Rearm() { state_.store(kFilling, std::memory_order_release); }

}  // namespace vorn_view
