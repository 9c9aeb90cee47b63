// SPDX-License-Identifier: Apache-2.0
#include "Instance.h"

#include <atomic>
#include <new>

#include "ForwardGuard.h"

namespace vorn {

std::atomic<CVornCarder*> instance_detail::g_published{nullptr};

namespace {
using instance_detail::g_published;
}  // namespace

void RetireInstance(CVornCarder* carder) noexcept {
    CVornCarder* expected = carder;
    if (g_published.compare_exchange_strong(expected, nullptr)) DrainForwards();
}

void DeletePublishedInstance() noexcept {
    // Taken in one step: when the host and its callback both call this at
    // once, one of them deletes the instance.
    CVornCarder* const carder = g_published.exchange(nullptr);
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
        vorn::instance_detail::g_published.store(carder);
    }
    return carder;
}

extern "C" void DistoryCarder() { vorn::DeletePublishedInstance(); }
