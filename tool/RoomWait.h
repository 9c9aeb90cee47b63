// SPDX-License-Identifier: Apache-2.0
// How long a block that finds the recorder's ring full may wait for room: the rule, as functions of what
// is passed in. They read no clock and keep no state; BlockSink reads the clock, keeps what it learnt of
// the card's pacing and waits.
//
// A card in real time absorbs a callback that has not returned for as long as its buffers take to fill
// at the data's rate with blocks of that size, and longer while the data delivered so far, counted at
// their rate from the first block, are ahead of real time; held back longer, it loses the blocks that
// came meanwhile. A card that is not in real time (the simulated card's fast mode, which delivers as fast
// as it is taken) loses nothing however long it is held: it is slowed down to the writer, and every block
// may wait up to longestHoldSeconds (infinite: until room comes, however long the destination stalls).
//
// Which kind of card it is shows in two ways: a card that gets further ahead of real time than its
// buffers hold is not in real time; and a card that was held back for more than twice its buffers' time
// and then delivers the next number lost nothing, so it is not in real time either, while one whose next
// number jumps is. Until one of them has shown (the pacing is unknown), a block may wait up to the longest
// hold too, so that a fast card loses nothing whatever the ring's size (with a ring smaller than the
// driver's buffers, a card slowed down to the writer never gets ahead). A card in real time held that
// long once loses what its buffers could not take, which a drop of the tool's would have lost as well,
// and from then on the tool drops a block that has waited the buffers' time (counted as dropped).
//
// The functions about a block take one of blockBytes that arrives sinceFirst after the first block, with
// bytesThrough bytes delivered up to and including it, and need bytesPerSecond > 0.
#ifndef VORN_ACQUIRE_ROOM_WAIT_H
#define VORN_ACQUIRE_ROOM_WAIT_H

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vorn_acquire {

struct RoomWait {
    using Duration = std::chrono::steady_clock::duration;
    enum class Pacing { kUnknown, kRealTime, kNotRealTime };

    double bytesPerSecond = 0.0;      // the rate the data stand for; 0: a block that does not fit is dropped
    double driverBlocks = 0.0;        // blocks the driver holds for a callback that has not returned
    double longestHoldSeconds = 0.0;  // the wait allowed a card that is not in real time; may be infinite

    // What the driver's buffers hold of blocks of blockBytes.
    double BufferedBytes(std::size_t blockBytes) const;
    // Whether the data so far are further ahead of real time than the driver's buffers hold.
    bool OutrunsDriverBuffers(Duration sinceFirst, std::uint64_t bytesThrough, std::size_t blockBytes) const;
    // What a block shows of the pacing when the block before it, of blockBytes, was held back for heldFor;
    // numberFollowsOn: its number is that block's plus one. kUnknown when the hold was too short to tell.
    Pacing AfterHold(Duration heldFor, std::size_t blockBytes, bool numberFollowsOn) const;
    // Whether every block of a card of this pacing may wait for room without limit.
    bool WaitsWithoutLimit(Pacing pacing) const {
        return pacing == Pacing::kNotRealTime && std::isinf(longestHoldSeconds);
    }
    // How long from its arrival the block may wait for room, with the pacing as known after it arrived;
    // Duration::max() for no limit.
    Duration Allowed(Duration sinceFirst, std::uint64_t bytesThrough, std::size_t blockBytes,
                     Pacing pacing) const;
};

}  // namespace vorn_acquire

#endif
