// SPDX-License-Identifier: Apache-2.0
// The ten-line account of the settings that every set-up prints.
#ifndef VORNCARDER_SUMMARY_H
#define VORNCARDER_SUMMARY_H

#include <cstdint>
#include <string>

namespace vorn {

struct SummarySettings {
    int clockSource;
    int triggerSource;
    double sampleRate;
    int channelCount;  // after adjustment
    double ddcFreq;
    int ddcFactor;
    int captureLength;
    const std::string& fileName;  // as the host gave it
    std::uint32_t channelMask;
};

// Writes the ten lines, in GBK, each flushed on its own.
void PrintSummary(const SummarySettings& settings);

}  // namespace vorn

#endif
