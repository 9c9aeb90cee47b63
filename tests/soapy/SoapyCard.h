// SPDX-License-Identifier: Apache-2.0
// What the module's tests share: the card through SoapySDR's factory (SOAPY_SDR_PLUGIN_PATH points
// at the build) over the simulated card in its fast mode, a stream closed at the end of a scope, and
// the lines the module gives SoapySDR's logger.
//
// The card delivers as fast as the module takes its blocks (RMID_SIM_FAST), so a slow machine loses
// nothing on the card; a test that wants data lost makes its reader fall behind.
#ifndef VORNCARDER_TESTS_SOAPY_SOAPY_CARD_H
#define VORNCARDER_TESTS_SOAPY_SOAPY_CARD_H

#include <gtest/gtest.h>
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Logger.hpp>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Environment.h"

struct DeviceDeleter {
    void operator()(SoapySDR::Device* device) const { SoapySDR::Device::unmake(device); }
};
using DevicePtr = std::unique_ptr<SoapySDR::Device, DeviceDeleter>;

inline DevicePtr MakeCard(const std::string& args = "driver=vorn") {
    return DevicePtr(SoapySDR::Device::make(args));
}

struct StreamGuard {
    SoapySDR::Device& device;
    SoapySDR::Stream* stream;
    ~StreamGuard() { device.closeStream(stream); }
};

// The text of the std::runtime_error of an activation the card refuses; a test failure when it activates.
inline std::string RefusedActivation(SoapySDR::Device& device, SoapySDR::Stream* stream) {
    try {
        device.activateStream(stream);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    ADD_FAILURE() << "activated";
    return "";
}

// SoapySDR's log while it lives: every line at every level, in order. SoapySDR has one handler per
// process; the default one is back afterwards.
class LogCapture {
public:
    struct Line {
        SoapySDR::LogLevel level;
        std::string text;
    };
    LogCapture() {
        {
            const std::lock_guard<std::mutex> lock(Mutex());
            Lines().clear();
        }
        SoapySDR::registerLogHandler(&LogCapture::Handle);
        SoapySDR::setLogLevel(SOAPY_SDR_TRACE);
    }
    ~LogCapture() {
        SoapySDR::registerLogHandler(nullptr);
        SoapySDR::setLogLevel(SOAPY_SDR_INFO);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Taken() const {
        const std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }
    // Whether a line at this level contains the text.
    bool Has(SoapySDR::LogLevel level, const std::string& text) const {
        for (const Line& line : Taken())
            if (line.level == level && line.text.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static void Handle(SoapySDR::LogLevel level, const char* text) {
        const std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back({level, text});
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Line>& Lines() {
        static std::vector<Line> lines;
        return lines;
    }
};

class SoapyDevice : public ::testing::Test {
protected:
    void SetUp() override { SetEnvironment("RMID_SIM_FAST", "1"); }
    void TearDown() override {
        UnsetEnvironment("RMID_SIM_FAULTS");
        UnsetEnvironment("RMID_SIM_FAST");
    }
};

#endif
