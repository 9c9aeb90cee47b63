// SPDX-License-Identifier: Apache-2.0
// The acquisition settings the card accepts from a parameter block, their validation, and the data
// stream they imply.
#ifndef RMID_SIM_SETTINGS_H
#define RMID_SIM_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "ParamBlock.h"

namespace rmidsim {

// The card's limits. The hosts know them too, copied on purpose (they do not share the card's code):
// vorn-acquire explains a refusal with them (tool/CardLimits.h), the SoapySDR module plans a rate within
// them (soapy/RatePlan.h); tests/sim/HostLimitsTest.cpp checks the copies against what the card accepts.
constexpr int kChannelCount = 4;
constexpr double kMinSampleRate = 1.0;
constexpr double kMaxSampleRate = 500e6;
constexpr int kMaxDdcFactor = 4096;
constexpr double kMaxCaptureSeconds = 1e6;
constexpr int kDataTypeDdc = 0;
constexpr int kDataTypeRaw = 2;
constexpr int kCaptureStream = 0;
constexpr int kCaptureFile = 1;

struct AcquisitionSettings {
    int clockMode = 0;
    int triggerMode = 0;
    double sampleRate = 0.0;
    std::uint32_t channelMask = 0;
    double ddcFreq = 0.0;
    int ddcFactor = 0;
    int fsbCoef = 0;
    int dataType = kDataTypeRaw;
    int capMode = kCaptureStream;
    double capSize = 0.0;
    std::string path;
    int divIQ = 0;
    int startMode = 0;
};

// Reads and checks every key. On a fault, false and `error` names the key and the value.
bool ValidateSettings(const std::vector<ParamEntry>& entries, AcquisitionSettings& settings,
                      std::string& error);

// The data stream of an acquisition: a frame holds one sample of every enabled channel (raw: one int16;
// DDC: int16 I then int16 Q), channels in ascending order.
struct StreamFormat {
    bool ddc = false;
    std::vector<int> channels;      // enabled channel numbers, ascending
    std::size_t frameBytes = 0;     // bytes per frame
    double frameRate = 0.0;         // frames per second: sampleRate, or sampleRate / ddcFactor for DDC
    std::uint64_t totalFrames = 0;  // frames of the whole capture; 0 = until stopped
};

StreamFormat StreamFormatOf(const AcquisitionSettings& settings);

}  // namespace rmidsim

#endif
