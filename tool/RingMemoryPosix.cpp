// SPDX-License-Identifier: Apache-2.0
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "RingMemory.h"

namespace vorn_acquire {
namespace {

// Transparent huge pages are 2 MiB on x86-64 and arm64 with 4 KiB pages; mapping whole ones lets
// the kernel back the ring with them.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
// The kernel fills separate parts of a mapping in parallel: 3 GiB took 0.34 to 1.2 s with four threads,
// 1.3 to 3.7 s with one.
constexpr std::size_t kTouchThreads = 4;
// Small enough that the part the driver's thread needs first is ready within milliseconds.
constexpr std::size_t kTouchPart = std::size_t{8} << 20;
// How often a helper that is far enough ahead looks again; a ring is used all through within its first
// lap, about a second at the default size, or the writer stops the helpers, so they look for no longer
// than that.
constexpr std::chrono::milliseconds kIdleLook{1};

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

RingMemory::RingMemory(std::size_t bytes) : mapped_(RoundUp(bytes == 0 ? 1 : bytes, kLargePage)) {
    // No MADV_HUGEPAGE: where the system compacts memory for it on the first touch, filling 3 GiB took
    // from 0.04 s to 9 s on a machine whose memory was in use (0.43 s/GiB, every time, with 4 KiB pages).
    void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(memory);
#ifdef MADV_POPULATE_WRITE
    const std::size_t threads = std::min(kTouchThreads, (mapped_ + kTouchPart - 1) / kTouchPart);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            helpers_.emplace_back(&RingMemory::TouchAhead, this);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the pages are faulted in as they are written
        }
    }
#endif
}

RingMemory::~RingMemory() {
    stopping_.store(true, std::memory_order_relaxed);
    for (std::thread& helper : helpers_) helper.join();
    munmap(data_, mapped_);
}

void RingMemory::TouchAhead() {
#ifdef MADV_POPULATE_WRITE
    while (!stopping_.load(std::memory_order_relaxed)) {
        std::size_t at = nextPart_.load(std::memory_order_relaxed);
        if (at >= mapped_) return;
        if (at >= reached_.load(std::memory_order_relaxed) + kTouchAhead) {
            std::this_thread::sleep_for(kIdleLook);
            continue;
        }
        if (!nextPart_.compare_exchange_weak(at, at + kTouchPart, std::memory_order_relaxed)) continue;
        // Pages already written (by the driver's thread) are left as they are; a kernel without the call
        // answers EINVAL at once, and the pages are then faulted in as they are written.
        if (madvise(data_ + at, std::min(kTouchPart, mapped_ - at), MADV_POPULATE_WRITE) != 0) return;
    }
#endif
}

std::uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace vorn_acquire
