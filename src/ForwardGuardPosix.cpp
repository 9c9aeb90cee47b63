// SPDX-License-Identifier: Apache-2.0
// The forward guard's system side on POSIX systems: membarrier on Linux, a
// thread-specific key whose destructor reports the end of a thread.
#include <pthread.h>

#include "ForwardGuardSystem.h"

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vorn {

namespace {
#if defined(__linux__)
long Membarrier(int command) noexcept { return syscall(__NR_membarrier, command, 0, 0); }
#endif

void (*g_onExit)(std::uintptr_t) = nullptr;

void OnKeyDestroyed(void* value) { g_onExit(reinterpret_cast<std::uintptr_t>(value)); }

// Plain values, set by WatchThreadExits during the library's initialisation
// whatever the order of initialisation between files.
pthread_key_t g_exitKey;
bool g_exitKeyMade = false;

// The key is deleted when the library is unloaded, so that no thread that ends
// later calls into unmapped code.
struct ExitKeyDeleter {
    ~ExitKeyDeleter() {
        if (g_exitKeyMade) pthread_key_delete(g_exitKey);
    }
} g_exitKeyDeleter;
}  // namespace

bool PrepareProcessWideBarrier() noexcept {
#if defined(__linux__)
    // ENOSYS or EINVAL on kernels without the command (before 4.14), EPERM
    // under some seccomp filters: then the guard keeps its locked form.
    const long supported = Membarrier(MEMBARRIER_CMD_QUERY);
    if (supported < 0 || (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
           Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
#else
    return false;
#endif
}

void ProcessWideBarrier() noexcept {
#if defined(__linux__)
    // Registered and tried once by PrepareProcessWideBarrier; the kernel does
    // not take a registration back.
    Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
#endif
}

bool WatchThreadExits(void (*onExit)(std::uintptr_t value)) noexcept {
    g_onExit = onExit;
    g_exitKeyMade = pthread_key_create(&g_exitKey, OnKeyDestroyed) == 0;
    return g_exitKeyMade;
}

bool WatchThreadExit(std::uintptr_t value) noexcept {
    // Among a process's first 32 keys the value is kept in the thread's own
    // descriptor: no allocation.
    return g_exitKeyMade && pthread_setspecific(g_exitKey, reinterpret_cast<void*>(value)) == 0;
}

}  // namespace vorn
