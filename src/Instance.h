// SPDX-License-Identifier: Apache-2.0
// The process-wide card object: CreateCarder publishes it, DistoryCarder and
// the object's own destructor unpublish it; and whose acquisition the driver's
// blocks belong to.
//
// Invariants: at most one object is published at a time. An object's memory
// is freed only after it has been unpublished and every forward that could
// still have found it has ended (DrainForwards), so no forward ever reaches a
// deleted object. Blocks are forwarded only to the published object, and only
// between its Start and its next SetPara (or its end), and not after another
// object has started an acquisition on the shared card meanwhile: so never to
// an object that has not started, never with a layout set up after the
// acquisition began, and never from an acquisition another object started
// (the driver's blocks carry nothing that names their acquisition; the
// driver ends an acquisition's delivery before its next start). Only the
// host's thread publishes and opens forwarding.
#ifndef VORNCARDER_INSTANCE_H
#define VORNCARDER_INSTANCE_H

#include <atomic>
#include <cstdint>

#include "VornCarder.h"

namespace vorn {

namespace instance_detail {
// The published object's address, with the lowest bit set while its
// acquisition is forwarded: one word, so that an object is never found
// forwarding once it has been unpublished. Written only in Instance.cpp.
// Declared here so that the forwarding reads it inline: a call would add to
// every block's path.
extern std::atomic<std::uintptr_t> g_published;
constexpr std::uintptr_t kForwarding = 1;
}  // namespace instance_detail

// The published object, or null.
inline CVornCarder* PublishedInstance() noexcept {
    return reinterpret_cast<CVornCarder*>(instance_detail::g_published.load() &
                                          ~instance_detail::kForwarding);
}

// The published object while its acquisition is forwarded, or null. A forward
// reads it only while it counts itself in flight (ForwardScope), so that
// unpublishing and closing can wait for it.
inline CVornCarder* ForwardedInstance() noexcept {
    const std::uintptr_t published = instance_detail::g_published.load();
    if ((published & instance_detail::kForwarding) == 0) return nullptr;
    return reinterpret_cast<CVornCarder*>(published & ~instance_detail::kForwarding);
}

// For an acquisition that `carder` is about to start: forwards go to it from
// now on if it is the published object, and to no object otherwise (waiting
// until no forward of the published object's acquisition runs).
void OpenForwarding(const CVornCarder* carder) noexcept;

// For a set-up of `carder`: if its acquisition is forwarded, stops that and
// waits until no forward of it runs.
void CloseForwarding(const CVornCarder* carder) noexcept;

// Unpublishes the instance if it is the published one and waits until no
// forward can reach it.
void RetireInstance(CVornCarder* carder) noexcept;

// Unpublishes the published instance, if any, waits until no forward can reach
// it and deletes it.
void DeletePublishedInstance() noexcept;

}  // namespace vorn

#endif
