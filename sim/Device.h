// SPDX-License-Identifier: Apache-2.0
// The one simulated card: its accepted settings, the data function registration, and the acquisition
// in progress. Host calls may come from any thread; calls made on the delivery thread (from inside the
// data function or the log function) never wait for that thread.
#ifndef RMID_SIM_DEVICE_H
#define RMID_SIM_DEVICE_H

#include <memory>
#include <mutex>
#include <optional>

#include "BlockDelivery.h"
#include "RMidDriver.h"
#include "Settings.h"

namespace rmidsim {

// What the plug-in registers (src/ParameterSetup.cpp); kept as a copy on purpose, the card does not
// share the plug-in's code. tool/AcquisitionPlan.h relies on both.
constexpr int kDefaultBufferCount = 20;
constexpr int kDefaultBlockBytes = 0xC00000;

class Device {
public:
    Device() = default;
    ~Device() { Shutdown(); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool WriteParams(const void* block);
    int SetFetchDataCallback(int tag, RMidFetchDataFunc fetch, int bufferCount, int blockBytes);
    bool Start(int flag);
    bool Stop();
    // Ends an acquisition still running and silences the log, for process exit and unloading: the
    // host's code may be on its way out, so nothing calls into it afterwards.
    void Shutdown();

private:
    struct Registration {
        int tag = 0;
        RMidFetchDataFunc fetch = nullptr;
        int bufferCount = kDefaultBufferCount;
        int blockBytes = kDefaultBlockBytes;
    };
    // Builds the delivery for the current settings; null after logging why it cannot start.
    std::unique_ptr<BlockDelivery> Prepare();

    std::mutex lifecycle_;  // serialises Start and Stop; held while waiting for the delivery thread
    std::unique_ptr<BlockDelivery> delivery_;  // guarded by lifecycle_
    // A stopped acquisition still delivering (fault switch late-callbacks); guarded by lifecycle_.
    std::unique_ptr<BlockDelivery> lingering_;
    std::mutex state_;  // guards settings_ and registration_
    std::optional<AcquisitionSettings> settings_;
    Registration registration_;
};

}  // namespace rmidsim

#endif
