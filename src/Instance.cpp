// SPDX-License-Identifier: Apache-2.0
#include "Instance.h"

#include <atomic>
#include <new>

#include "ForwardGuard.h"

namespace vorn {

std::atomic<std::uintptr_t> instance_detail::g_published{0};

namespace {
using instance_detail::g_published;
using instance_detail::kForwarding;

std::uintptr_t Address(const CVornCarder* carder) noexcept {
    return reinterpret_cast<std::uintptr_t>(carder);
}

CVornCarder* Object(std::uintptr_t published) noexcept {
    return reinterpret_cast<CVornCarder*>(published & ~kForwarding);
}
}  // namespace

// The host's calls come one at a time, but a callback may call DistoryCarder
// meanwhile: each change is a compare-exchange on the word as it was read, so
// an object taken out is never put back.
void OpenForwarding(const CVornCarder* carder) noexcept {
    std::uintptr_t published = g_published.load();
    std::uintptr_t wanted;
    do {
        const std::uintptr_t object = published & ~kForwarding;
        wanted = object == Address(carder) ? object | kForwarding : object;
    } while (published != wanted && !g_published.compare_exchange_weak(published, wanted));
    // Another object's acquisition ended: none of its forwards runs once this returns.
    if (Object(published) != carder && (published & kForwarding) != 0) DrainForwards();
}

void CloseForwarding(const CVornCarder* carder) noexcept {
    std::uintptr_t forwarding = Address(carder) | kForwarding;
    if (g_published.compare_exchange_strong(forwarding, Address(carder))) DrainForwards();
}

void RetireInstance(CVornCarder* carder) noexcept {
    std::uintptr_t published = g_published.load();
    while (Object(published) == carder) {
        if (g_published.compare_exchange_weak(published, 0)) {
            DrainForwards();
            return;
        }
    }
}

void DeletePublishedInstance() noexcept {
    // Taken in one step: when the host and its callback both call this at
    // once, one of them deletes the instance.
    CVornCarder* const carder = Object(g_published.exchange(0));
    // Forwards in flight end first. A caller that found the instance taken
    // waits for them as well, so that its return still means no callback
    // runs; but not from inside a callback, where two such callers would
    // wait for each other.
    if (carder != nullptr || !InsideForward()) DrainForwards();
    delete carder;
}

}  // namespace vorn

extern "C" CardInterface* CreateCarder() {
    CVornCarder* carder = vorn::PublishedInstance();
    if (carder == nullptr) {
        carder = new (std::nothrow) CVornCarder();
        vorn::instance_detail::g_published.store(vorn::Address(carder));
    }
    return carder;
}

extern "C" void DistoryCarder() { vorn::DeletePublishedInstance(); }
