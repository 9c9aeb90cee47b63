// SPDX-License-Identifier: Apache-2.0
#include "ForwardGuard.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace vorn {

namespace {
constexpr std::size_t kSlots = 64;

struct alignas(64) Slot {
    std::atomic<unsigned> inFlight[2];
};

Slot g_slots[kSlots];
std::atomic<unsigned> g_phase{0};
std::atomic<unsigned> g_nextSlot{0};

// Zero-initialised, so reaching it needs no per-thread constructor.
struct ThreadState {
    bool assigned;
    unsigned slot;
    unsigned held[2];  // this thread's forwards in flight, per phase
};
// In the static TLS block: in a library loaded with dlopen, the default model
// would allocate a thread's copy with malloc on its first forward, and reach
// it through a call on every forward.
#if defined(__GNUC__) && defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local ThreadState t_state;

ThreadState& CurrentThread() noexcept {
    ThreadState& state = t_state;
    if (!state.assigned) {
        state.slot = g_nextSlot.fetch_add(1, std::memory_order_relaxed) % kSlots;
        state.assigned = true;
    }
    return state;
}

void WaitUntilEmpty(unsigned phase, const ThreadState& self) noexcept {
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const unsigned own = slot == self.slot ? self.held[phase] : 0;
        for (unsigned spins = 0; g_slots[slot].inFlight[phase].load() > own; ++spins) {
            if (spins < 64) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    }
}
}  // namespace

ForwardScope::ForwardScope() noexcept {
    ThreadState& self = CurrentThread();
    m_phase = g_phase.load() & 1u;
    // Sequentially consistent: the count is visible before the caller reads
    // the published instance.
    g_slots[self.slot].inFlight[m_phase].fetch_add(1);
    ++self.held[m_phase];
}

ForwardScope::~ForwardScope() {
    ThreadState& self = t_state;
    --self.held[m_phase];
    g_slots[self.slot].inFlight[m_phase].fetch_sub(1, std::memory_order_release);
}

void DrainForwards() noexcept {
    const ThreadState& self = CurrentThread();
    // A forward that began before this call counts in either phase, so each phase has to be seen empty
    // once. Another drain flipping meanwhile can make two flips in a row leave the same old phase: the
    // loop goes on until both phases have been waited for.
    bool waited[2] = {false, false};
    while (!waited[0] || !waited[1]) {
        const unsigned old = g_phase.fetch_add(1) & 1u;
        WaitUntilEmpty(old, self);
        waited[old] = true;
    }
}

bool InsideForward() noexcept {
    const ThreadState& self = t_state;
    return self.held[0] + self.held[1] != 0;
}

}  // namespace vorn
