// SPDX-License-Identifier: Apache-2.0
#include "RingFront.h"

#include <algorithm>

namespace vorn_acquire {

std::size_t RingFront::ForNotRealTime(std::size_t capacity, std::size_t largestBlockBytes) {
    // Eight blocks: the writer's spans of up to 16 MiB and the blocks being copied in fit side by side.
    return std::min(capacity, std::max(kNotRealTime, 8 * largestBlockBytes));
}

std::uint64_t RingFront::Place(std::uint64_t head, std::size_t bytes, std::size_t capacity,
                               std::size_t front) {
    const std::uint64_t offset = head % capacity;
    if (front < capacity && offset != 0 && offset + bytes > front) return head - offset + capacity;
    return head;
}

}  // namespace vorn_acquire
