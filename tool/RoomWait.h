// SPDX-License-Identifier: Apache-2.0
// How long a block of a card in real time may wait for room in the recorder's ring before the tool drops
// it: plain code over what is passed in, no clock read and no state kept (the ledger, tool/BlockLedger.h,
// asks it once per block when the block arrives).
//
// A card in real time absorbs a callback that has not returned for as long as its buffers take to fill at
// the data's rate with blocks of that size, and longer while the data delivered so far, counted at their
// rate from the first block, are ahead of real time. Held back longer, it loses blocks itself; the tool
// drops the block instead, so that the loss is one it knows the size and place of.
#ifndef VORN_ACQUIRE_ROOM_WAIT_H
#define VORN_ACQUIRE_ROOM_WAIT_H

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vorn_acquire {

struct RoomWait {
    using Duration = std::chrono::steady_clock::duration;

    double bytesPerSecond = 0.0;  // the rate the data stand for; 0: a block that does not fit is dropped
    double driverBlocks = 0.0;    // blocks the driver holds for a callback that has not returned

    // How long from its arrival a block of blockBytes may wait for room, arriving sinceFirst after the
    // first block with bytesThrough bytes delivered up to and including it.
    Duration Allowed(Duration sinceFirst, std::uint64_t bytesThrough, std::size_t blockBytes) const;
};

}  // namespace vorn_acquire

#endif
