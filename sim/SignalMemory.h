// SPDX-License-Identifier: Apache-2.0
// Memory for the card's signal table. It is aligned to a page, as a card's transfer buffers are, so that
// a host may write the blocks straight to a file opened for direct I/O. Where the system can (Linux
// 5.14 on), its pages are made present as it is allocated, in one call, which costs less than faulting
// them in one by one as the synthesis writes them. Elements are default-initialised: the synthesis
// writes every one, so a pass that zeroes the table first would only cost time.
#ifndef RMID_SIM_SIGNALMEMORY_H
#define RMID_SIM_SIGNALMEMORY_H

#include <cstddef>
#include <new>
#include <utility>

namespace rmidsim {

constexpr std::size_t kTablePageBytes = 4096;

// At least `bytes`, aligned to a page; throws std::bad_alloc.
void* AllocateTable(std::size_t bytes);
// Gives back what AllocateTable returned.
void FreeTable(void* memory);

template <typename T>
struct TableMemory {
    using value_type = T;

    TableMemory() = default;
    template <typename U>
    explicit TableMemory(const TableMemory<U>& /*other*/) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateTable(n * sizeof(T))); }
    void deallocate(T* p, std::size_t /*n*/) { FreeTable(p); }
    template <typename U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    bool operator==(const TableMemory& /*other*/) const { return true; }
    bool operator!=(const TableMemory& /*other*/) const { return false; }
};

}  // namespace rmidsim

#endif
