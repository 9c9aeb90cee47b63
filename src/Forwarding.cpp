// SPDX-License-Identifier: Apache-2.0
#include "Forwarding.h"

#include <atomic>

#include "ForwardGuard.h"
#include "Instance.h"
#include "VornCarder.h"

namespace vorn_detail {
// The plug-in's own access to the card object's fields.
struct CarderAccess {
    static std::atomic<DataCallback>& Callback(CVornCarder& carder) { return carder.m_dataCallback; }
};
}  // namespace vorn_detail

namespace vorn {

void OnFetchData(void* /*device*/, int /*tag*/, int block, const unsigned char* data, int size) {
    const ForwardScope inFlight;
    CVornCarder* const carder = ForwardedInstance();
    if (carder == nullptr) return;
    const DataCallback callback =
        vorn_detail::CarderAccess::Callback(*carder).load(std::memory_order_acquire);
    if (callback != nullptr) callback(block, data, size);
}

}  // namespace vorn
