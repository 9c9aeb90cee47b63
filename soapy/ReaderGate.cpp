// SPDX-License-Identifier: Apache-2.0
#include "ReaderGate.h"

namespace vorn_soapy {

void ReaderGate::Open(const void* stream) {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = stream;
}

bool ReaderGate::Enter(const void* stream) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stream == nullptr || stream != open_) return false;
    ++inside_;
    return true;
}

void ReaderGate::Leave() {
    // Notified under the lock: the gate may be destroyed as soon as the waiter sees no reader inside.
    const std::lock_guard<std::mutex> lock(mutex_);
    --inside_;
    if (inside_ == 0) left_.notify_all();
}

void ReaderGate::Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = nullptr;
}

void ReaderGate::WaitUntilEmpty() {
    std::unique_lock<std::mutex> lock(mutex_);
    left_.wait(lock, [this] { return inside_ == 0; });
}

}  // namespace vorn_soapy
