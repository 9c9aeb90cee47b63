// SPDX-License-Identifier: Apache-2.0
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set for builds with a sanitizer, which brings its own malloc. The malloc family at the end is
// then left out, and only operator new is counted.
#define VORN_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORN_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace alloc_count {

namespace {
// These have constant initial values, so they are ready before any constructor runs. That matters
// because malloc can be called very early in the life of the process.
std::atomic<bool> g_armed{false};
std::atomic<long> g_count{0};
std::atomic<bool> g_failNext{false};

// Runs inside malloc itself, so it must not allocate, or it would call itself without end.
void Note() noexcept {
    if (g_armed.load(std::memory_order_relaxed)) g_count.fetch_add(1, std::memory_order_relaxed);
}

void* NewBlock(std::size_t size) {
    Note();
    // The exchange clears the flag as it reads it, so exactly one call fails even when several
    // threads allocate at once.
    if (g_failNext.exchange(false)) throw std::bad_alloc();
    // malloc(0) may return null, but operator new must return a real pointer, so an empty request
    // asks for one byte. Where malloc is replaced below, this call is noted a second time, so one
    // new adds 2 to the count.
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}

void* NewAligned(std::size_t size, std::align_val_t alignment) {
    Note();
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at
    // alignment 64 become 128.
    if (void* block = std::aligned_alloc(align, (size + align - 1) / align * align)) return block;
    throw std::bad_alloc();
}
}  // namespace

void Arm() {
    // Reset before arming. In the other order, an allocation from another thread could be counted
    // and then wiped out.
    g_count = 0;
    g_armed = true;
}

long Disarm() {
    // Counting stops before the total is read.
    g_armed = false;
    return g_count.load();
}

// Works whether or not counting is armed, and stays pending until the next unaligned new on any
// thread. Aligned requests neither fail nor clear it.
void FailNextNew() { g_failNext = true; }

bool CountsMalloc() {
#ifdef VORN_SANITIZED_ALLOCATOR
    // Tells a test that a count of zero says nothing about direct malloc calls in this build.
    return false;
#else
    return true;
#endif
}

}  // namespace alloc_count

void* operator new(std::size_t size) { return alloc_count::NewBlock(size); }
void* operator new[](std::size_t size) { return alloc_count::NewBlock(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // This form must not throw, so a failure, including one requested through FailNextNew, is
    // returned as null.
    try {
        return alloc_count::NewBlock(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return alloc_count::NewAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return alloc_count::NewAligned(size, alignment);
}
// Both allocation helpers get their memory from the malloc family, so free fits every form of
// delete. Releases are not counted.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

#ifndef VORN_SANITIZED_ALLOCATOR
// The C library's allocator under its internal names, so that every malloc of
// the process, the dynamic loader's included, passes through here first.
extern "C" {
// These names belong to glibc. The replacements must call them, because calling malloc from within
// malloc would recurse.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
    alloc_count::Note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    alloc_count::Note();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    alloc_count::Note();
    return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    alloc_count::Note();
    return __libc_memalign(alignment, size);
}
// Served by the memalign entry point, with the size passed on as it is. Aligned new ends up here
// too, after its own note.
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    alloc_count::Note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    alloc_count::Note();
    *block = __libc_memalign(alignment, size);
    // posix_memalign reports failure through its return value, so callers look at this and not at
    // errno.
    return *block != nullptr ? 0 : ENOMEM;
}
}
#endif
