// SPDX-License-Identifier: Apache-2.0
// The settings block the benchmarks give the simulated card directly, as the plug-in composes it
// (src/ParameterSetup.cpp): four channels of raw samples or of DDC output, for a capture of some seconds,
// streamed to the data function or recorded by the card into `path` (to which it adds ".dat").
#ifndef VORNCARDER_BENCH_SIMSETTINGS_H
#define VORNCARDER_BENCH_SIMSETTINGS_H

#include "RMidDriver.h"

namespace bench {

inline void AddSimSettings(unsigned char* block, double sampleRate, int mask, int ddcFactor, double seconds,
                           const char* path = "") {
    const bool recorded = path[0] != '\0';
    RMidAddParamAsInt(block, "clockMode", 1);
    RMidAddParamAsInt(block, "triggerMode", 1);
    RMidAddParamAsDouble(block, "sampleRate", sampleRate);
    RMidAddParamAsInt(block, "chEnable", mask);
    RMidAddParamAsDouble(block, "ddcFreq", sampleRate / 8);
    RMidAddParamAsInt(block, "ddcFactor", ddcFactor);
    RMidAddParamAsInt(block, "fsbCoef", 0);
    RMidAddParamAsInt(block, "dataType", ddcFactor != 0 ? 0 : 2);
    RMidAddParamAsInt(block, "capMode", recorded ? 1 : 0);
    RMidAddParamAsDouble(block, "capSize", seconds);
    RMidAddParamAsString(block, "path", path);
    RMidAddParamAsInt(block, "divIQ", 0);
    RMidAddParamAsInt(block, "startMode", 0);
}

}  // namespace bench

#endif
