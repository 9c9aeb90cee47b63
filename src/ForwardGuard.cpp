// SPDX-License-Identifier: Apache-2.0
#include "ForwardGuard.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "ForwardGuardSystem.h"

#if defined(__SANITIZE_THREAD__)
#define VORN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORN_THREAD_SANITIZER 1
#endif
#endif

namespace vorn {

namespace {
constexpr std::size_t kSlots = 64;

struct alignas(64) Slot {
    std::atomic<unsigned> inFlight[2];
    std::atomic<bool> taken;  // owned by a thread
};

Slot g_slots[kSlots];
}  // namespace

namespace guard_detail {
alignas(64) std::atomic<unsigned> g_sharedCounts[2] = {};
#if defined(__GNUC__)
__thread ThreadState t_state = {g_sharedCounts, {0, 0}, false};
#else
thread_local ThreadState t_state = {g_sharedCounts, {0, 0}, false};
#endif
std::atomic<unsigned> g_phase{0};
}  // namespace guard_detail

namespace {
using guard_detail::g_form;
using guard_detail::g_phase;
using guard_detail::g_sharedCounts;
using guard_detail::t_state;
using guard_detail::ThreadState;

// Called at the end of a thread that owns a slot, with its number (index + 1).
// Its counts are zero unless it ends inside a forward, which keeps the slot
// for good.
void GiveBackSlot(std::uintptr_t slotNumber) {
    Slot& slot = g_slots[slotNumber - 1];
    if (slot.inFlight[0].load(std::memory_order_relaxed) + slot.inFlight[1].load(std::memory_order_relaxed) !=
        0)
        return;
    ThreadState& self = t_state;
    if (self.counts == slot.inFlight) {
        // A forward after this claims a slot anew.
        self.counts = g_sharedCounts;
        self.claimed = false;
    }
    slot.taken.store(false, std::memory_order_release);
}

const bool g_threadExitsWatched = WatchThreadExits(GiveBackSlot);

bool FencedFormAvailable() noexcept {
#if defined(VORN_THREAD_SANITIZER)
    return false;
#else
    static const bool prepared = PrepareProcessWideBarrier();
    return prepared;
#endif
}

// What the calling thread itself has in flight on `counts`, in `phase`.
unsigned OwnForwards(const std::atomic<unsigned>* counts, unsigned phase) noexcept {
    const ThreadState& self = t_state;
    if (counts != self.counts) return 0;
    return counts == g_sharedCounts ? self.shared[phase] : counts[phase].load(std::memory_order_relaxed);
}

void WaitUntilEmpty(const std::atomic<unsigned>* counts, unsigned phase) noexcept {
    const unsigned own = OwnForwards(counts, phase);
    for (unsigned spins = 0; counts[phase].load() > own; ++spins) {
        if (spins < 64) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

void WaitUntilEmpty(unsigned phase) noexcept {
    for (Slot& slot : g_slots) WaitUntilEmpty(slot.inFlight, phase);
    WaitUntilEmpty(g_sharedCounts, phase);
}
}  // namespace

std::atomic<ForwardGuardForm> guard_detail::g_form{FencedFormAvailable() ? ForwardGuardForm::kFenced
                                                                         : ForwardGuardForm::kLocked};

namespace {
// A free slot of its own if the end of the thread can be watched, else the
// shared one.
std::atomic<unsigned>* ClaimSlot() noexcept {
    if (g_threadExitsWatched) {
        for (std::size_t index = 0; index < kSlots; ++index) {
            std::atomic<bool>& taken = g_slots[index].taken;
            if (taken.load(std::memory_order_relaxed) || taken.exchange(true, std::memory_order_acquire))
                continue;
            if (WatchThreadExit(index + 1)) return g_slots[index].inFlight;
            taken.store(false, std::memory_order_release);
            break;
        }
    }
    return g_sharedCounts;
}
}  // namespace

void guard_detail::EndSharedForward(std::atomic<unsigned>* count) noexcept {
    ThreadState& self = t_state;
    --self.shared[count - g_sharedCounts];
    count->fetch_sub(1, std::memory_order_release);
    // Only between forwards: a forward in flight ends on the slot it began on.
    if (!self.claimed && self.shared[0] + self.shared[1] == 0) {
        self.claimed = true;
        self.counts = ClaimSlot();
    }
}

void DrainForwards() noexcept {
    // After the caller's retirement of the instance, before any count is read.
    if (g_form.load(std::memory_order_relaxed) == ForwardGuardForm::kFenced) ProcessWideBarrier();
    // A forward that began before this call counts in either phase, so each phase has to be seen empty
    // once. Another drain flipping meanwhile can make two flips in a row leave the same old phase: the
    // loop goes on until both phases have been waited for.
    bool waited[2] = {false, false};
    while (!waited[0] || !waited[1]) {
        const unsigned old = g_phase.fetch_add(1) & 1u;
        WaitUntilEmpty(old);
        waited[old] = true;
    }
}

bool InsideForward() noexcept {
    const ThreadState& self = t_state;
    return OwnForwards(self.counts, 0) + OwnForwards(self.counts, 1) != 0;
}

ForwardGuardForm CurrentForwardGuardForm() noexcept { return g_form.load(std::memory_order_relaxed); }

bool UseForwardGuardForm(ForwardGuardForm form) noexcept {
    if (form == ForwardGuardForm::kFenced && !FencedFormAvailable()) return false;
    g_form.store(form, std::memory_order_relaxed);
    return true;
}

}  // namespace vorn
