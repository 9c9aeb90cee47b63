#include "AcquisitionPlan.h"

#include <cmath>

namespace vorn_acquire {

AcquisitionPlan planAcquisition(const AcquireOptions& options) {
    AcquisitionPlan plan;
    // When streaming, the plug-in widens three channels to four.
    plan.channels = options.useCallback && options.channels == 3 ? 4 : options.channels;
    // Raw data are 16-bit samples; DDC output is complex 16-bit I/Q.
    plan.bytesPerSample = options.ddcFactor == 0 ? 2 : 4;
    const double outputSampleRate =
        options.ddcFactor == 0 ? options.sampleRate : options.sampleRate / options.ddcFactor;
    plan.bytesPerSecond = outputSampleRate * plan.channels * plan.bytesPerSample;
    // The card delivers the whole number of output samples nearest to the capture size.
    const double samplesPerChannel = std::round(outputSampleRate * options.lengthSeconds);
    plan.expectedBytes = static_cast<std::uint64_t>(samplesPerChannel) *
                         static_cast<std::uint64_t>(plan.channels * plan.bytesPerSample);
    plan.dataFile = options.useCallback ? options.fileName : driverRecordingPath(options.fileName);
    return plan;
}

std::string driverRecordingPath(const std::string& fileName) {
    static const std::string suffix = ".dat";
    std::string path = fileName;
    for (std::size_t at = path.find(suffix); at != std::string::npos; at = path.find(suffix)) {
        path.erase(at, suffix.size());
    }
    return path + suffix;
}

}  // namespace vorn_acquire
