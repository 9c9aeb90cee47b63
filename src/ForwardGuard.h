// SPDX-License-Identifier: Apache-2.0
// Tracks data forwards in flight, so that an instance can be retired while
// driver threads keep delivering.
//
// Each forward is counted in one of two phases on a counter of its own
// thread's slot (a cache line per slot, so delivering threads do not share
// what they write). Draining flips the phase and waits for the old phase to
// empty, until it has waited for each phase once: new forwards count in the
// other phase, so each wait ends however busy the driver is, and every forward
// that began before the drain has finished when it returns, also when several
// drains run at once and flip the phase between each other's flips.
#ifndef VORNCARDER_FORWARDGUARD_H
#define VORNCARDER_FORWARDGUARD_H

namespace vorn {

// Counts the current thread's forward as in flight for its lifetime.
class ForwardScope {
public:
    ForwardScope() noexcept;
    ~ForwardScope();
    ForwardScope(const ForwardScope&) = delete;
    ForwardScope& operator=(const ForwardScope&) = delete;

private:
    unsigned m_phase;
};

// Returns once every forward that was in flight when it was called has ended,
// leaving out forwards of the calling thread itself (it may be called from
// inside the host's callback).
void DrainForwards() noexcept;

// True while the calling thread is inside a forward, that is, in the host's
// callback.
bool InsideForward() noexcept;

}  // namespace vorn

#endif
