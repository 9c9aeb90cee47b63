// The process-wide card object and the forwarding of acquired data to it.
#ifndef VORNCARDER_INSTANCE_H
#define VORNCARDER_INSTANCE_H

#include "VornCarder.h"

namespace vorn_detail {
// The adapter's own access to the card object's fields.
struct CarderAccess {
    static std::atomic<DataCallback>& Callback(CVornCarder& carder) { return carder.m_dataCallback; }
};
}  // namespace vorn_detail

namespace vorn {

// The data function handed to the driver: passes block number, bytes and byte
// count to the callback of the published instance, on the driver's thread.
void OnFetchData(void* device, int tag, int block, const unsigned char* data, int size);

// Unpublishes the instance if it is the published one and waits until no
// forward can reach it.
void RetireInstance(CVornCarder* carder) noexcept;

// Unpublishes the published instance, if any, waits until no forward can reach
// it and deletes it.
void DeletePublishedInstance() noexcept;

}  // namespace vorn

#endif
