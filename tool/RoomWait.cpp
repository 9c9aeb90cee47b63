// SPDX-License-Identifier: Apache-2.0
#include "RoomWait.h"

#include <algorithm>

namespace vorn_acquire {
namespace {

// The time the data stand for at the given rate.
RoomWait::Duration DataTime(double bytes, double bytesPerSecond) {
    return std::chrono::duration_cast<RoomWait::Duration>(
        std::chrono::duration<double>(bytes / bytesPerSecond));
}

}  // namespace

RoomWait::Duration RoomWait::Allowed(Duration sinceFirst, std::uint64_t bytesThrough,
                                     std::size_t blockBytes) const {
    if (bytesPerSecond <= 0.0) return Duration::zero();
    const double buffered = driverBlocks * static_cast<double>(blockBytes);
    // Until the data so far and what the buffers take on top of them, counted from the first block, are
    // due; never less than the buffers' own time.
    return std::max(DataTime(buffered, bytesPerSecond),
                    DataTime(static_cast<double>(bytesThrough) + buffered, bytesPerSecond) - sinceFirst);
}

}  // namespace vorn_acquire
