// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <new>

#include "RingMemory.h"

namespace vorn_acquire {

RingMemory::RingMemory(std::size_t bytes) : mapped_(bytes == 0 ? 1 : bytes) {
    // Committed pages are page-aligned and zeroed on first use; touch each one now.
    void* memory = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(memory);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    for (std::size_t at = 0; at < mapped_; at += info.dwPageSize) data_[at] = 0;
}

RingMemory::~RingMemory() { VirtualFree(data_, 0, MEM_RELEASE); }

std::uint64_t PhysicalMemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace vorn_acquire
