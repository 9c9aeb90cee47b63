// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <new>

#include "RingMemory.h"

namespace vorn_acquire {

RingMemory::RingMemory(std::size_t bytes) : mapped_(bytes == 0 ? 1 : bytes) {
    // Committed pages are page-aligned and zeroed on first use, which is when they are faulted in: no
    // helpers here (Windows has no call that faults anonymous pages in without writing them).
    void* memory = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(memory);
}

RingMemory::~RingMemory() { VirtualFree(data_, 0, MEM_RELEASE); }

std::uint64_t PhysicalMemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace vorn_acquire
