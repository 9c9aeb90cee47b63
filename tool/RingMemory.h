// SPDX-License-Identifier: Apache-2.0
// Memory for the block sink's ring: page-aligned (so that a file opened for direct I/O can be written
// from it), and paid for as it is used rather than all before the card starts.
//
// The memory is at least the size asked for, rounded up to whole large pages where the system has them,
// and reads as zeros until written. Its pages are not touched when it is made, and only those the ring
// comes to use ever are: the writer of the ring says how far from the front it has come (Reach), and on
// Linux helper threads have the kernel fault in the pages up to kTouchAhead beyond that
// (MADV_POPULATE_WRITE, 8 MiB at a time), the first ones while the card starts. The driver's thread, which
// fills the ring from the front, so finds its pages ready, until the writer says it will go no further
// (StopTouchingAhead). A thread that outruns the helpers, or a system
// without that call (Linux before 5.14, Windows), takes the page faults itself: one per page, in the
// ring's first lap only, at about 0.4 s per GiB on one thread. That slows a card in fast mode a little,
// and a card in real time only where four helpers fall behind it; the driver's buffers absorb such a
// pause as they absorb a slow writer. Faulting in writes nothing to the memory, so the helpers never race
// the driver's copies (no data race for ThreadSanitizer to see, no byte changed under a copy). The memory
// goes back in one unmapping (munmap frees the pages itself) when the object is destroyed, after the
// helpers have stopped.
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

    // The ring's writer: bytes from the front up to `end` are in use. Never blocks, never allocates.
    void Reach(std::size_t end) {
        if (end > reached_.load(std::memory_order_relaxed)) reached_.store(end, std::memory_order_relaxed);
    }

    // The ring's writer will use no more than it has reached so far: the helpers stop.
    void StopTouchingAhead() { stopping_.store(true, std::memory_order_relaxed); }

    // How far beyond the part in use the helpers fault pages in: at 4 GB/s, 32 ms of data.
    static constexpr std::size_t kTouchAhead = std::size_t{128} << 20;

private:
    // A helper's work (Linux): the next part not yet taken once it is within kTouchAhead of the part in
    // use, until none is left or the object goes.
    void TouchAhead();

    unsigned char* data_ = nullptr;
    std::size_t mapped_ = 0;
    std::atomic<std::size_t> nextPart_{0};  // the next part a helper faults in, counted from the front
    std::atomic<std::size_t> reached_{0};   // Reach()'s highest
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> helpers_;  // none on Windows
};

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();

}  // namespace vorn_acquire

#endif
