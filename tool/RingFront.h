// SPDX-License-Identifier: Apache-2.0
// Where the recorder's ring places the next block: plain code over positions, read by the sink's
// producers and by the writer's hold-back rule.
//
// A position counts the bytes placed before it over all the ring's laps; the block at position p lies
// at p modulo the capacity. A block normally goes right after the one before it and is split where it
// reaches over the ring's end. A card that is not in real time is slowed down to the writer anyway, so
// it gains nothing from a ring larger than a few blocks, while every page of the ring it reaches costs a
// first touch that the kernel pays by zeroing the page (a fast card would fill the whole ring in every
// run). Its blocks use only the ring's front: one that would reach beyond it goes to the start of the
// next lap instead. The bytes passed over count as in use until the writer releases the block placed
// after them, so a block fits where its end lies no more than a capacity beyond the bytes released.
//
// Invariants: positions only grow; each block's bytes lie after those of the block placed before it.
#ifndef VORN_ACQUIRE_RING_FRONT_H
#define VORN_ACQUIRE_RING_FRONT_H

#include <cstddef>
#include <cstdint>

namespace vorn_acquire {

struct RingFront {
    // The front a card that is not in real time uses: a few of its largest blocks, and some more so that
    // the writer always has spans to write while the card fills the rest; never more than the ring.
    static constexpr std::size_t kNotRealTime = std::size_t{128} << 20;
    static std::size_t ForNotRealTime(std::size_t capacity, std::size_t largestBlockBytes);

    // The position for a block of `bytes` after `head` bytes placed, with only the ring's first `front`
    // bytes in use (front == capacity: all of it).
    static std::uint64_t Place(std::uint64_t head, std::size_t bytes, std::size_t capacity,
                               std::size_t front);

    // Whether a block of `bytes` placed at `place` fits while the bytes below `released` are free.
    static bool Fits(std::uint64_t place, std::size_t bytes, std::uint64_t released, std::size_t capacity) {
        return place + bytes - released <= capacity;
    }
};

}  // namespace vorn_acquire

#endif
