// SPDX-License-Identifier: Apache-2.0
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "RingMemory.h"

namespace vorn_acquire {
namespace {

// Transparent huge pages are 2 MiB on x86-64 and arm64 with 4 KiB pages; mapping whole ones lets
// the kernel back the ring with them.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

RingMemory::RingMemory(std::size_t bytes) : mapped_(RoundUp(bytes == 0 ? 1 : bytes, kLargePage)) {
    void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(memory);
    // No MADV_HUGEPAGE: where the system compacts memory for it on the first touch, filling 3 GiB took
    // from 0.04 s to 9 s on a machine whose memory was in use (0.43 s/GiB, every time, with 4 KiB pages).
#ifdef MADV_POPULATE_WRITE
    // The kernel faults every page in at once, without a trap per page (Linux 5.14 and later).
    if (madvise(memory, mapped_, MADV_POPULATE_WRITE) == 0) return;
#endif
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t at = 0; at < mapped_; at += page) data_[at] = 0;
}

RingMemory::~RingMemory() { munmap(data_, mapped_); }

std::uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace vorn_acquire
