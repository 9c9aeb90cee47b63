// SPDX-License-Identifier: Apache-2.0
// The system's side of the forward guard (ForwardGuard.h): the process-wide
// memory barrier of its fenced form, and the end of a thread, at which the
// thread's slot is given back. One implementation per system
// (ForwardGuardPosix.cpp, ForwardGuardWindows.cpp).
#ifndef VORNCARDER_FORWARDGUARDSYSTEM_H
#define VORNCARDER_FORWARDGUARDSYSTEM_H

#include <cstdint>

namespace vorn {

// Prepares the process-wide barrier; true when ProcessWideBarrier() will work
// from now on. Called once, when the library is loaded.
bool PrepareProcessWideBarrier() noexcept;

// Has every thread of the process that is running execute a full memory
// barrier before it returns (a thread that is not running passes one when it
// is scheduled again).
void ProcessWideBarrier() noexcept;

// Arranges that `onExit` is called on each thread that ends, with the value
// that thread gave WatchThreadExit. Called once, when the library is loaded;
// false when the system cannot.
bool WatchThreadExits(void (*onExit)(std::uintptr_t value)) noexcept;

// Has `onExit` called with `value` (not zero) when the calling thread ends;
// false when that cannot be arranged.
bool WatchThreadExit(std::uintptr_t value) noexcept;

}  // namespace vorn

#endif
