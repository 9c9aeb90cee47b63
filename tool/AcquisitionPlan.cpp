// SPDX-License-Identifier: Apache-2.0
#include "AcquisitionPlan.h"

#include <algorithm>
#include <cmath>

#include "DataFormat.h"

namespace vorn_acquire {
namespace {

// The ring is mapped in these, and direct I/O needs it in multiples of its alignment.
constexpr std::uint64_t kRingUnit = std::uint64_t{2} << 20;
// The ring takes at most 1/kMemoryShare of the memory. Measured with 4 GB into tmpfs on a machine of
// 24 GiB with 9 GiB free: a ring of 0.5 GiB 2.1 s, 1.5 GiB 2.8 to 3.8 s, 3 GiB 8.6 to 9 s.
constexpr std::uint64_t kMemoryShare = 16;
constexpr std::uint64_t kCapWithoutMemorySize = std::uint64_t{1} << 30;

}  // namespace

AcquisitionPlan PlanAcquisition(const AcquireOptions& options) {
    AcquisitionPlan plan;
    // When streaming, the plug-in widens three channels to four: a copy of src/ParameterRules.cpp,
    // on purpose (the tool is a host and does not link the adapter).
    plan.channels = options.useCallback && options.channels == 3 ? 4 : options.channels;
    plan.bytesPerSample = vorn_cli::BytesPerSample(options.ddcFactor != 0);
    const double outputSampleRate =
        options.ddcFactor == 0 ? options.sampleRate : options.sampleRate / options.ddcFactor;
    plan.bytesPerSecond = outputSampleRate * plan.channels * plan.bytesPerSample;
    // The card delivers the whole number of output samples nearest to the capture size.
    const double samplesPerChannel = std::round(outputSampleRate * options.lengthSeconds);
    plan.expectedBytes = static_cast<std::uint64_t>(samplesPerChannel) *
                         static_cast<std::uint64_t>(plan.channels * plan.bytesPerSample);
    plan.dataFile = options.useCallback ? options.fileName : DriverRecordingPath(options.fileName);
    return plan;
}

std::size_t RingCapacity(const AcquireOptions& options, const AcquisitionPlan& plan,
                         std::uint64_t physicalMemoryBytes) {
    double wanted = options.bufferBytes > 0 ? static_cast<double>(options.bufferBytes)
                                            : plan.bytesPerSecond * options.bufferSeconds;
    if (plan.expectedBytes > 0) wanted = std::min(wanted, static_cast<double>(plan.expectedBytes));
    const std::uint64_t cap =
        physicalMemoryBytes > 0 ? physicalMemoryBytes / kMemoryShare : kCapWithoutMemorySize;
    const double bytes =
        std::max(std::min(wanted, static_cast<double>(cap)), 2.0 * static_cast<double>(kLargestBlockBytes));
    const auto units = static_cast<std::uint64_t>(std::ceil(bytes / static_cast<double>(kRingUnit)));
    return static_cast<std::size_t>(units * kRingUnit);
}

// The adapter's removal (src/ParameterRules.cpp) and the card's suffix (sim/Device.cpp), copied on purpose.
std::string DriverRecordingPath(const std::string& fileName) {
    static const std::string suffix = ".dat";
    std::string path = fileName;
    for (std::size_t at = path.find(suffix); at != std::string::npos; at = path.find(suffix)) {
        path.erase(at, suffix.size());
    }
    return path + suffix;
}

}  // namespace vorn_acquire
