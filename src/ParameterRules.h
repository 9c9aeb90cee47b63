// SPDX-License-Identifier: Apache-2.0
// How the host's settings translate into the driver's parameter values.
#ifndef VORNCARDER_PARAMETERRULES_H
#define VORNCARDER_PARAMETERRULES_H

#include <cstdint>
#include <string>

namespace vorn {

// Streaming always carries an even channel group: three channels become four.
// vorn-acquire repeats it on purpose, as a host that does not link the
// plug-in (tool/AcquisitionPlan.cpp); the SoapySDR module compiles this file
// for it (soapy/CMakeLists.txt); docs/architecture.md lists the copies.
int AdjustedChannelCount(int channelCount, bool hasCallback);
// Bits 0 to channelCount-1 set; nothing for counts below one, all 32 bits from 32 on.
std::uint32_t ChannelMask(int channelCount);
// Source 0 and 1 swap places in the driver's numbering; other values pass unchanged.
int ClockMode(int clockSource);
int TriggerMode(int triggerSource);
// 0 for DDC output, 2 for raw samples.
int DataType(int ddcFactor);
// The file name with every ".dat" removed, including ones formed by a removal.
// Repeated on purpose by vorn-acquire, which predicts the driver's file
// (tool/AcquisitionPlan.cpp); the card adds ".dat" back (sim/Device.cpp).
std::string DriverPath(const std::string& fileName);

}  // namespace vorn

#endif
