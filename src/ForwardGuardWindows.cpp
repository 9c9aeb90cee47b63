// SPDX-License-Identifier: Apache-2.0
// The forward guard's system side on Windows: FlushProcessWriteBuffers, and a
// fiber-local value whose callback reports the end of a thread.
#include <windows.h>

#include "ForwardGuardSystem.h"

namespace vorn {

namespace {
void (*g_onExit)(std::uintptr_t) = nullptr;

void NTAPI OnFiberValueFreed(void* value) {
    if (value != nullptr) g_onExit(reinterpret_cast<std::uintptr_t>(value));
}

// A constant, set by WatchThreadExits during the library's initialisation
// whatever the order of initialisation between files.
DWORD g_exitIndex = FLS_OUT_OF_INDEXES;

// Freed when the library is unloaded, so that no thread that ends later calls
// into unmapped code.
struct ExitIndexFreer {
    ~ExitIndexFreer() {
        if (g_exitIndex != FLS_OUT_OF_INDEXES) FlsFree(g_exitIndex);
    }
} g_exitIndexFreer;
}  // namespace

bool PrepareProcessWideBarrier() noexcept { return true; }

void ProcessWideBarrier() noexcept { FlushProcessWriteBuffers(); }

bool WatchThreadExits(void (*onExit)(std::uintptr_t value)) noexcept {
    g_onExit = onExit;
    g_exitIndex = FlsAlloc(OnFiberValueFreed);
    return g_exitIndex != FLS_OUT_OF_INDEXES;
}

bool WatchThreadExit(std::uintptr_t value) noexcept {
    return g_exitIndex != FLS_OUT_OF_INDEXES &&
           FlsSetValue(g_exitIndex, reinterpret_cast<void*>(value)) != FALSE;
}

}  // namespace vorn
