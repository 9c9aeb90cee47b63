// SPDX-License-Identifier: Apache-2.0
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
constexpr std::size_t kFillThreads = 4;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

void Fill(unsigned char* data, std::size_t bytes) {
    // No MADV_HUGEPAGE: where the system compacts memory for it on the first touch, filling 3 GiB took
    // from 0.04 s to 9 s on a machine whose memory was in use (0.43 s/GiB, every time, with 4 KiB pages).
#ifdef MADV_POPULATE_WRITE
    // The kernel faults every page in at once, without a trap per page (Linux 5.14 and later).
    if (madvise(data, bytes, MADV_POPULATE_WRITE) == 0) return;
#endif
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t at = 0; at < bytes; at += page) data[at] = 0;
}

// Runs `work` on kFillThreads parts of the mapping at once, on threads of its own and this one.
template <typename Work>
void InParts(unsigned char* data, std::size_t bytes, Work work) {
    const std::size_t part = RoundUp((bytes + kFillThreads - 1) / kFillThreads, kLargePage);
    std::array<std::thread, kFillThreads - 1> helpers;
    std::size_t at = part;
    for (std::thread& helper : helpers) {
        if (at >= bytes) break;
        try {
            helper = std::thread(work, data + at, std::min(part, bytes - at));
        } catch (const std::system_error&) {
            break;  // no thread to be had: this one does the rest
        }
        at += part;
    }
    work(data, std::min(part, bytes));
    if (at < bytes) work(data + at, bytes - at);
    for (std::thread& helper : helpers) {
        if (helper.joinable()) helper.join();
    }
}

}  // namespace

RingMemory::RingMemory(std::size_t bytes) : mapped_(RoundUp(bytes == 0 ? 1 : bytes, kLargePage)) {
    void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(memory);
    InParts(data_, mapped_, Fill);
}

RingMemory::~RingMemory() {
    // Giving 3 GiB back took 0.4 s in one piece; in parts it runs in parallel too, and the unmapping that
    // follows has nothing left to free.
    InParts(data_, mapped_,
            [](unsigned char* data, std::size_t bytes) { madvise(data, bytes, MADV_DONTNEED); });
    munmap(data_, mapped_);
}

std::uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace vorn_acquire
