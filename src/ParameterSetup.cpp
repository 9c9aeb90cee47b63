// SPDX-License-Identifier: Apache-2.0
// SetPara: the host's nine settings become the driver's parameter block.
#include "Forwarding.h"
#include "Instance.h"
#include "ParameterRules.h"
#include "RMidDriver.h"
#include "Summary.h"
#include "VornCarder.h"

namespace {
constexpr int kFetchTag = 0;
constexpr int kFetchBufferCount = 20;
// 12 MiB, the largest block. Also in sim/Device.h (the card's default) and
// tool/AcquisitionPlan.h (the tool's ring holds two, and waits as long as the 20 buffers
// take to fill): copies kept on purpose,
// the card and the tool do not share the plug-in's code.
constexpr int kFetchBufferSize = 0xC00000;

void AddParameters(void* block, int clockSource, int triggerSource, double ddcFreq, double sampleRate,
                   int ddcFactor, std::uint32_t channelMask, bool hasCallback, int captureLength,
                   const std::string& path) {
    RMidAddParamAsInt(block, "clockMode", vorn::ClockMode(clockSource));
    RMidAddParamAsInt(block, "triggerMode", vorn::TriggerMode(triggerSource));
    RMidAddParamAsDouble(block, "sampleRate", sampleRate);
    RMidAddParamAsInt(block, "chEnable", static_cast<int>(channelMask));
    RMidAddParamAsDouble(block, "ddcFreq", ddcFreq);
    RMidAddParamAsInt(block, "ddcFactor", ddcFactor);
    RMidAddParamAsInt(block, "fsbCoef", 0);
    RMidAddParamAsInt(block, "dataType", vorn::DataType(ddcFactor));
    RMidAddParamAsInt(block, "capMode", hasCallback ? 0 : 1);
    RMidAddParamAsDouble(block, "capSize", static_cast<double>(captureLength));
    RMidAddParamAsString(block, "path", path.c_str());
    RMidAddParamAsInt(block, "divIQ", 0);
    RMidAddParamAsInt(block, "startMode", 0);
}
}  // namespace

int CVornCarder::SetPara(int clockSource, int triggerSource, double ddcFreq, double sampleRate, int ddcFactor,
                         int channelCount, int captureLength, const std::string& fileName,
                         DataCallback dataCallback) {
    // Blocks still coming from the acquisition before are in its layout: they
    // never reach the callback of this set-up.
    vorn::CloseForwarding(this);
    const bool hasCallback = dataCallback != nullptr;
    channelCount = vorn::AdjustedChannelCount(channelCount, hasCallback);
    const std::uint32_t channelMask = vorn::ChannelMask(channelCount);

    bool written = false;
    try {
        vorn::PrintSummary({clockSource, triggerSource, sampleRate, channelCount, ddcFreq, ddcFactor,
                            captureLength, fileName, channelMask});

        const std::string path = vorn::DriverPath(fileName);
        // A name with a NUL byte would reach the driver cut short: no block then.
        const bool composed = path.find('\0') == std::string::npos;
        alignas(8) unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
        if (composed) {
            AddParameters(block, clockSource, triggerSource, ddcFreq, sampleRate, ddcFactor, channelMask,
                          hasCallback, captureLength, path);
        }
        if (hasCallback) m_dataCallback.store(dataCallback, std::memory_order_release);
        if (composed) written = RMidWriteParams(m_device, block);
    } catch (...) {
        // Out of memory for the summary or the path copy: nothing was written,
        // but the data function registered below must reach this callback.
        if (hasCallback) m_dataCallback.store(dataCallback, std::memory_order_release);
    }

    RMidSetADCardFetchDataCallback(m_device, kFetchTag, hasCallback ? vorn::OnFetchData : nullptr,
                                   kFetchBufferCount, kFetchBufferSize);
    return written ? 0 : 1;
}
