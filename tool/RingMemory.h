// SPDX-License-Identifier: Apache-2.0
// Memory for the block sink's ring: page-aligned (so that a file opened for direct I/O can be written
// from it) and touched before use (so that the driver's thread takes no page faults on first use).
//
// The memory is at least the size asked for, rounded up to whole large pages where the system has them.
#ifndef VORN_ACQUIRE_RING_MEMORY_H
#define VORN_ACQUIRE_RING_MEMORY_H

#include <cstddef>
#include <cstdint>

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
    unsigned char* data_ = nullptr;
    std::size_t mapped_ = 0;
};

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();

}  // namespace vorn_acquire

#endif
