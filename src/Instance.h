// SPDX-License-Identifier: Apache-2.0
// The process-wide card object: CreateCarder publishes it, DistoryCarder and
// the object's own destructor unpublish it.
//
// Invariants: at most one object is published at a time. An object's memory
// is freed only after it has been unpublished and every forward that could
// still have found it has ended (DrainForwards), so no forward ever reaches a
// deleted object. Only the host's thread publishes.
#ifndef VORNCARDER_INSTANCE_H
#define VORNCARDER_INSTANCE_H

#include <atomic>

#include "VornCarder.h"

namespace vorn {

namespace instance_detail {
// Written only in Instance.cpp. Declared here so that the forwarding reads it
// inline: a call would add to every block's path.
extern std::atomic<CVornCarder*> g_published;
}  // namespace instance_detail

// The published object, or null. A forward reads it only while it counts
// itself in flight (ForwardScope), so that unpublishing can wait for it.
inline CVornCarder* PublishedInstance() noexcept { return instance_detail::g_published.load(); }

// Unpublishes the instance if it is the published one and waits until no
// forward can reach it.
void RetireInstance(CVornCarder* carder) noexcept;

// Unpublishes the published instance, if any, waits until no forward can reach
// it and deletes it.
void DeletePublishedInstance() noexcept;

}  // namespace vorn

#endif
