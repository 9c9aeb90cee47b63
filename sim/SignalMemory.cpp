// SPDX-License-Identifier: Apache-2.0
#include "SignalMemory.h"

#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace rmidsim {
namespace {

constexpr std::size_t kPageBytes = 4096;

// The period's pages mapped one after another until `bytes` are covered; null where that cannot be done.
void* MapRepeated(std::size_t periodBytes, std::size_t bytes, std::size_t& mappedBytes) {
#if defined(__linux__)
    if (periodBytes == 0 || periodBytes % kPageBytes != 0) return nullptr;
    const int period = memfd_create("rmid-signal-period", MFD_CLOEXEC);
    if (period < 0) return nullptr;
    void* table = nullptr;
    const std::size_t length = (bytes + periodBytes - 1) / periodBytes * periodBytes;
    if (ftruncate(period, static_cast<off_t>(periodBytes)) == 0) {
        // The address range first, so that the mappings lie one after another.
        table = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (table == MAP_FAILED) table = nullptr;
        for (std::size_t at = 0; table != nullptr && at < length; at += periodBytes) {
            if (mmap(static_cast<char*>(table) + at, periodBytes, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_FIXED, period, 0) == MAP_FAILED) {
                munmap(table, length);
                table = nullptr;
            }
        }
    }
    close(period);
    if (table != nullptr) mappedBytes = length;
    return table;
#else
    (void)periodBytes;
    (void)bytes;
    (void)mappedBytes;
    return nullptr;
#endif
}

void* Allocate(std::size_t bytes) {
    void* memory = ::operator new (bytes == 0 ? 1 : bytes, std::align_val_t{kPageBytes});
#ifdef MADV_POPULATE_WRITE
    // Advice only: where the kernel lacks the call the pages are faulted in as they are written. Memory
    // given back by an earlier table and kept by the allocator is present already and costs no more.
    madvise(memory, bytes / kPageBytes * kPageBytes, MADV_POPULATE_WRITE);
#endif
    return memory;
}

}  // namespace

SignalTable::SignalTable(std::size_t samples, std::size_t periodSamples) : size_(samples) {
    const std::size_t bytes = samples * sizeof(std::int16_t);
    void* memory = MapRepeated(periodSamples * sizeof(std::int16_t), bytes, mappedBytes_);
    if (memory == nullptr) memory = Allocate(bytes);
    samples_ = static_cast<std::int16_t*>(memory);
}

SignalTable::~SignalTable() { Release(); }

SignalTable::SignalTable(SignalTable&& other) noexcept
    : samples_(std::exchange(other.samples_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)) {}

SignalTable& SignalTable::operator=(SignalTable&& other) noexcept {
    if (this != &other) {
        Release();
        samples_ = std::exchange(other.samples_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }
    return *this;
}

void SignalTable::Release() {
    if (samples_ == nullptr) return;
#if defined(__linux__)
    if (mappedBytes_ > 0) {
        munmap(samples_, mappedBytes_);
        samples_ = nullptr;
        return;
    }
#endif
    ::operator delete (samples_, std::align_val_t{kPageBytes});
    samples_ = nullptr;
}

}  // namespace rmidsim
