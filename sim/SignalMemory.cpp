// SPDX-License-Identifier: Apache-2.0
#include "SignalMemory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rmidsim {

void* AllocateTable(std::size_t bytes) {
    void* memory = ::operator new (bytes == 0 ? 1 : bytes, std::align_val_t{kTablePageBytes});
#ifdef MADV_POPULATE_WRITE
    // Advice only: where the kernel lacks the call the pages are faulted in as they are written. Memory
    // given back by an earlier table and kept by the allocator is present already and costs no more.
    madvise(memory, bytes / kTablePageBytes * kTablePageBytes, MADV_POPULATE_WRITE);
#endif
    return memory;
}

void FreeTable(void* memory) { ::operator delete (memory, std::align_val_t{kTablePageBytes}); }

}  // namespace rmidsim
