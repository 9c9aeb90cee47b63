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

}  // namespace vorn

extern "C" CardInterface* CreateCarder() {
    CVornCarder* carder = vorn::g_carder.load();
    if (carder == nullptr) {
        carder = new (std::nothrow) CVornCarder();
        vorn::g_carder.store(carder);
    }
    return carder;
}

extern "C" void DistoryCarder() {
    // The destructor unpublishes the instance before its memory goes.
    delete vorn::g_carder.load();
}
