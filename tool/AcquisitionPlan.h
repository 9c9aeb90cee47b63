// What one acquisition is expected to produce, worked out from its options before it starts.
#ifndef VORN_ACQUIRE_ACQUISITION_PLAN_H
#define VORN_ACQUIRE_ACQUISITION_PLAN_H

#include <cstdint>
#include <string>

#include "Options.h"

namespace vorn_acquire {

struct AcquisitionPlan {
    int channels = 0;                 // as the card acquires them
    int bytesPerSample = 0;           // per channel and output sample
    double bytesPerSecond = 0.0;      // data rate the settings imply
    std::uint64_t expectedBytes = 0;  // for the whole capture size; 0 when it runs until stopped
    std::string dataFile;             // the file that receives the data
};

AcquisitionPlan planAcquisition(const AcquireOptions& options);

// The name the driver records to without a callback: every ".dat" removed, then ".dat" appended.
std::string driverRecordingPath(const std::string& fileName);

}  // namespace vorn_acquire

#endif
