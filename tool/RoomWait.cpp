// SPDX-License-Identifier: Apache-2.0
#include "RoomWait.h"

#include <algorithm>
#include <cmath>

namespace vorn_acquire {
namespace {

// The time the data stand for at the given rate.
RoomWait::Duration DataTime(double bytes, double bytesPerSecond) {
    return std::chrono::duration_cast<RoomWait::Duration>(
        std::chrono::duration<double>(bytes / bytesPerSecond));
}

}  // namespace

double RoomWait::BufferedBytes(std::size_t blockBytes) const {
    return driverBlocks * static_cast<double>(blockBytes);
}

bool RoomWait::OutrunsDriverBuffers(Duration sinceFirst, std::uint64_t bytesThrough,
                                    std::size_t blockBytes) const {
    const double buffered = BufferedBytes(blockBytes);
    return DataTime(static_cast<double>(bytesThrough) - buffered, bytesPerSecond) > sinceFirst;
}

RoomWait::Pacing RoomWait::AfterHold(Duration heldFor, std::size_t blockBytes, bool numberFollowsOn) const {
    // Twice the buffers' time: a card in real time has then lost at least a bufferful, whatever it held
    // when the hold began.
    const double buffered = BufferedBytes(blockBytes);
    if (heldFor <= DataTime(2.0 * buffered, bytesPerSecond)) return Pacing::kUnknown;
    return numberFollowsOn ? Pacing::kNotRealTime : Pacing::kRealTime;
}

RoomWait::Duration RoomWait::Allowed(Duration sinceFirst, std::uint64_t bytesThrough, std::size_t blockBytes,
                                     Pacing pacing) const {
    const double buffered = BufferedBytes(blockBytes);
    double holdSeconds = buffered / bytesPerSecond;
    if (pacing != Pacing::kRealTime) holdSeconds = std::max(holdSeconds, longestHoldSeconds);
    if (std::isinf(holdSeconds)) return Duration::max();
    const auto hold = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(holdSeconds));
    // Until the data so far and what the buffers take on top of them, counted from the first block, are due.
    return std::max(hold,
                    DataTime(static_cast<double>(bytesThrough) + buffered, bytesPerSecond) - sinceFirst);
}

}  // namespace vorn_acquire
