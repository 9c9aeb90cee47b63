// SPDX-License-Identifier: Apache-2.0
#include "AcquisitionPlan.h"

#include <algorithm>
#include <cmath>

#include "ByteFormat.h"
#include "DataFormat.h"

namespace vorn_acquire {
namespace {

// The ring is mapped in these, and direct I/O needs it in multiples of its alignment.
constexpr std::uint64_t kRingUnit = std::uint64_t{2} << 20;
// The ring takes at most 1/kMemoryShare of the memory. Measured with 4 GB into tmpfs on a machine of
// 24 GiB with 9 GiB free: a ring of 0.5 GiB 2.1 s, 1.5 GiB 2.8 to 3.8 s, 3 GiB 8.6 to 9 s.
constexpr std::uint64_t kMemoryShare = 16;
constexpr std::uint64_t kCapWithoutMemorySize = std::uint64_t{1} << 30;
constexpr double kSmallestRing = 2.0 * static_cast<double>(kLargestBlockBytes);

// The ring's size before it is put into whole units, and what bounded it.
struct RingSize {
    double asked = 0.0;  // --buffer at the expected rate, or the size given
    double bytes = 0.0;
    bool cappedByMemory = false;
    bool raisedToTwoBlocks = false;
};

RingSize SizeRing(const AcquireOptions& options, const AcquisitionPlan& plan,
                  std::uint64_t physicalMemoryBytes) {
    RingSize size;
    size.asked = options.bufferBytes > 0 ? static_cast<double>(options.bufferBytes)
                                         : plan.bytesPerSecond * options.bufferSeconds;
    double wanted = size.asked;
    if (plan.expectedBytes > 0) wanted = std::min(wanted, static_cast<double>(plan.expectedBytes));
    const auto cap = static_cast<double>(physicalMemoryBytes > 0 ? physicalMemoryBytes / kMemoryShare
                                                                 : kCapWithoutMemorySize);
    size.cappedByMemory = wanted > cap;
    size.bytes = std::min(wanted, cap);
    size.raisedToTwoBlocks = size.bytes < kSmallestRing;
    size.bytes = std::max(size.bytes, kSmallestRing);
    return size;
}

}  // namespace

AcquisitionPlan PlanAcquisition(const AcquireOptions& options) {
    AcquisitionPlan plan;
    // When streaming, the plug-in widens three channels to four: a copy of src/ParameterRules.cpp,
    // on purpose (the tool is a host and does not link the plug-in).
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
    const double bytes = SizeRing(options, plan, physicalMemoryBytes).bytes;
    const auto units = static_cast<std::uint64_t>(std::ceil(bytes / static_cast<double>(kRingUnit)));
    return static_cast<std::size_t>(units * kRingUnit);
}

std::string RingSizeNotice(const AcquireOptions& options, const AcquisitionPlan& plan,
                           std::uint64_t physicalMemoryBytes) {
    const auto given = options.given.find("--buffer");
    if (!options.useCallback || given == options.given.end()) return {};
    const RingSize size = SizeRing(options, plan, physicalMemoryBytes);
    if (!size.cappedByMemory && !size.raisedToTwoBlocks) return {};
    const std::string ring =
        vorn_cli::FormatBytes(static_cast<double>(RingCapacity(options, plan, physicalMemoryBytes)));
    const std::string why = size.cappedByMemory
                                ? (physicalMemoryBytes > 0 ? "a sixteenth of the machine's memory"
                                                           : "the most without knowing the machine's memory")
                                : "two of the largest blocks the plug-in asks for";
    return "note: --buffer " + given->second + " asks for " + vorn_cli::FormatBytes(size.asked) +
           "; the ring is " + ring + ", " + why;
}

// The plug-in's removal (src/ParameterRules.cpp) and the card's suffix (sim/Device.cpp), copied on purpose.
std::string DriverRecordingPath(const std::string& fileName) {
    static const std::string suffix = ".dat";
    std::string path = fileName;
    for (std::size_t at = path.find(suffix); at != std::string::npos; at = path.find(suffix)) {
        path.erase(at, suffix.size());
    }
    return path + suffix;
}

}  // namespace vorn_acquire
