#include "Instance.h"

#include <new>

#include "ForwardGuard.h"

namespace vorn {

namespace {
std::atomic<CVornCarder*> g_carder{nullptr};
}  // namespace

void OnFetchData(void* /*device*/, int /*tag*/, int block, const unsigned char* data, int size) {
    const ForwardScope inFlight;
    CVornCarder* const carder = g_carder.load();
    if (carder == nullptr) return;
    const DataCallback callback =
        vorn_detail::CarderAccess::Callback(*carder).load(std::memory_order_acquire);
    if (callback != nullptr) callback(block, data, size);
}

void RetireInstance(CVornCarder* carder) noexcept {
    CVornCarder* expected = carder;
    if (g_carder.compare_exchange_strong(expected, nullptr)) DrainForwards();
}

void DeletePublishedInstance() noexcept {
    // Taken in one step: when the host and its callback both call this at
    // once, one of them deletes the instance.
    CVornCarder* const carder = g_carder.exchange(nullptr);
    // Forwards in flight end first. A caller that found the instance taken
    // waits for them as well, so that its return still means no callback
    // runs; but not from inside a callback, where two such callers would
    // wait for each other.
    if (carder != nullptr || !InsideForward()) DrainForwards();
    delete carder;
}

}  // namespace vorn

extern "C" CardInterface* CreateCarder() {
    CVornCarder* carder = vorn::g_carder.load();
    if (carder == nullptr) {
        carder = new (std::nothrow) CVornCarder();
        vorn::g_carder.store(carder);
    }
    return carder;
}

extern "C" void DistoryCarder() { vorn::DeletePublishedInstance(); }
