// SPDX-License-Identifier: Apache-2.0
// The door between readStream's callers and the stream's lifetime.
//
// readStream runs without the device's control lock (a reader must not wait for an activation nor
// hold one up), so closeStream and the device's destruction may come while readers are inside. A
// reader passes the gate only for the stream that is open; Close bars the door at once, and
// WaitUntilEmpty returns once every reader inside has left, after which the stream may be freed.
#ifndef VORN_SOAPY_READER_GATE_H
#define VORN_SOAPY_READER_GATE_H

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vorn_soapy {

class ReaderGate {
public:
    // The stream readers may enter from now on.
    void Open(const void* stream);
    // A reader: whether it may use the stream (it is the open one); if so it must Leave afterwards.
    bool Enter(const void* stream);
    void Leave();
    // No reader enters from now on.
    void Close();
    // Returns when no reader is inside.
    void WaitUntilEmpty();

private:
    std::mutex mutex_;
    std::condition_variable left_;
    const void* open_ = nullptr;
    std::size_t inside_ = 0;
};

}  // namespace vorn_soapy

#endif
