// SPDX-License-Identifier: Apache-2.0
// Memory for the block sink's ring: page-aligned (so that a file opened for direct I/O can be written
// from it), and paid for as it is used rather than all before the card starts.
//
// The memory is at least the size asked for, rounded up to whole large pages where the system has them,
// and reads as zeros until written. Its pages are not touched when it is made: on Linux helper threads
// have the kernel fault them in from the front (MADV_POPULATE_WRITE, a few MiB at a time) while the card
// starts, so the ring is ready in about the time the card's own start takes, and the driver's thread,
// which fills the ring from the front, runs behind the helpers. A thread that outruns them, or a system
// without that call (Linux before 5.14, Windows), takes the page faults itself: one per page, in the
// ring's first lap only, at about 0.4 s per GiB on one thread. That slows a card in fast mode a little,
// and a card in real time only where the helpers, four threads from the moment the ring is made, fall
// behind it; the driver's buffers absorb such a pause as they absorb a slow writer. Faulting in writes
// nothing to the memory, so the helpers never race the driver's copies (no data race for
// ThreadSanitizer to see, no byte changed under a copy). The memory goes back in one unmapping (munmap
// frees the pages itself) when the object is destroyed, after the helpers have stopped.
#ifndef VORN_ACQUIRE_RING_MEMORY_H
#define VORN_ACQUIRE_RING_MEMORY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace vorn_acquire {

class RingMemory {
public:
    // Throws std::bad_alloc when the memory cannot be had.
    explicit RingMemory(std::size_t bytes);
    ~RingMemory();
    RingMemory(const RingMemory&) = delete;
    RingMemory& operator=(const RingMemory&) = delete;

    unsigned char* Data() const { return data_; }

private:
    // A helper's work (Linux): the next part not yet taken, until none is left or the object goes.
    void TouchAhead();

    unsigned char* data_ = nullptr;
    std::size_t mapped_ = 0;
    std::atomic<std::size_t> nextPart_{0};  // the next part a helper faults in, counted from the front
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> helpers_;  // none on Windows
};

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();

}  // namespace vorn_acquire

#endif
