// SPDX-License-Identifier: Apache-2.0
// Tracks data forwards in flight, so that an instance can be retired while
// driver threads keep delivering.
//
// Slots: each thread counts its forwards on a slot of its own (a cache line
// per slot, so delivering threads do not share what they write), claimed at
// the end of its first forward and given back when the thread ends, with its
// counts at zero; only its owner writes a slot. A thread's first forward, and
// every forward of a thread that found every slot taken or runs where the end
// of a thread cannot be watched, counts on one shared slot with locked
// read-modify-writes.
//
// Phases: each forward is counted in one of two phases. Draining flips the
// phase and waits for the old phase to empty, until it has waited for each
// phase once: new forwards count in the other phase, so each wait ends however
// busy the driver is, and every forward counted before the wait has finished
// when it returns, also when several drains run at once and flip the phase
// between each other's flips.
//
// What a drain must not miss is a forward that still finds the retired
// instance: one whose read of the published instance comes before the
// retirement. A forward counts itself, then reads the instance; a drain
// retires the instance, then reads the counts. Each side's write has to be
// seen by the other side's later read (store-to-load ordering). Two forms
// give it:
// - Fenced (ForwardGuardForm::kFenced): a forward counts with a plain load
//   and store of its own slot and a compiler-only fence before it reads the
//   instance, no locked instruction; a drain, after the retirement and
//   before it reads any count, has every thread of the process execute a
//   full memory barrier (Linux membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED;
//   Windows FlushProcessWriteBuffers). Each forwarding thread thereby has a
//   barrier somewhere in its program order: after its count (the count is
//   visible to the drain's reads, which wait for it) or before it (its read
//   of the instance comes after the retirement and finds it gone). Either way
//   no forward that finds the instance is missed. The end of a forward is a
//   release store that the drain reads with acquire, so all the forward did
//   with the instance happens before the drain returns.
// - Locked (ForwardGuardForm::kLocked): a forward counts with a sequentially
//   consistent read-modify-write, which orders it before the read of the
//   instance in the single total order that the drain's retirement and reads
//   also take part in. Used where the system has no such barrier (the call
//   is missing, refused or cannot be registered) and under ThreadSanitizer,
//   which cannot see the fenced form's ordering.
// The form is chosen once, when the library is loaded, before any forward.
#ifndef VORNCARDER_FORWARDGUARD_H
#define VORNCARDER_FORWARDGUARD_H

#include <atomic>

namespace vorn {

// How forwards count themselves (see above). Zero, the value before the
// library's initialisation has run, is the form that needs nothing.
enum class ForwardGuardForm : unsigned char { kLocked = 0, kFenced = 1 };

namespace guard_detail {
// Defined in ForwardGuard.cpp. Declared here so that a forward counts itself
// inline: calls would add to every block's path.
struct ThreadState {
    // The thread's slot's two phase counts: the shared slot's until the end of
    // its first forward, its own from then on if it got one.
    std::atomic<unsigned>* counts;
    unsigned shared[2];  // its forwards in flight per phase on the shared slot
    bool claimed;        // it has tried to claim a slot of its own
};
// A plain thread-local value (constant initialiser, no constructor) in the
// static TLS block: in a library loaded with dlopen, the default model would
// allocate a thread's copy with malloc on its first forward, and reach it
// through a call on every forward.
#if defined(__GNUC__) && defined(__ELF__)
extern __thread ThreadState t_state __attribute__((tls_model("initial-exec")));
#elif defined(__GNUC__)
extern __thread ThreadState t_state;
#else
extern thread_local ThreadState t_state;
#endif
extern std::atomic<unsigned> g_phase;
extern std::atomic<ForwardGuardForm> g_form;
extern std::atomic<unsigned> g_sharedCounts[2];

// The end of a forward counted on the shared slot; after the thread's first,
// claims a slot of its own for the next.
void EndSharedForward(std::atomic<unsigned>* count) noexcept;
}  // namespace guard_detail

// Counts the current thread's forward as in flight for its lifetime.
class ForwardScope {
public:
    ForwardScope() noexcept {
        using namespace guard_detail;
        ThreadState& self = t_state;
        const unsigned phase = g_phase.load(std::memory_order_relaxed) & 1u;
        m_count = self.counts + phase;
        if (self.counts == g_sharedCounts) {
            ++self.shared[phase];
            m_count->fetch_add(1);
        } else if (g_form.load(std::memory_order_relaxed) == ForwardGuardForm::kFenced) {
            // Only this thread writes the count. The fence keeps the compiler
            // from moving the caller's read of the published instance above
            // the store; the processor's reordering is the drain's barrier's
            // business.
            m_count->store(m_count->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            // Sequentially consistent: the count is visible before the caller
            // reads the published instance.
            m_count->fetch_add(1);
        }
    }
    ~ForwardScope() {
        using namespace guard_detail;
        ThreadState& self = t_state;
        // Release: what the forward did with the instance happens before a
        // drain that reads the lower count returns.
        if (self.counts == g_sharedCounts) {
            EndSharedForward(m_count);
        } else {
            m_count->store(m_count->load(std::memory_order_relaxed) - 1, std::memory_order_release);
        }
    }
    ForwardScope(const ForwardScope&) = delete;
    ForwardScope& operator=(const ForwardScope&) = delete;

private:
    std::atomic<unsigned>* m_count;
};

// Returns once every forward that was in flight when it was called has ended,
// leaving out forwards of the calling thread itself (it may be called from
// inside the host's callback).
void DrainForwards() noexcept;

// True while the calling thread is inside a forward, that is, in the host's
// callback.
bool InsideForward() noexcept;

ForwardGuardForm CurrentForwardGuardForm() noexcept;

// Switches the form, for tests and benchmarks that compare the two: only
// while no forward and no drain runs. False, and nothing changes, when the
// fenced form is not available here.
bool UseForwardGuardForm(ForwardGuardForm form) noexcept;

}  // namespace vorn

#endif
