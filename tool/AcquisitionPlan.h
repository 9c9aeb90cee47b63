// SPDX-License-Identifier: Apache-2.0
// What one acquisition is expected to produce, worked out from its options before it starts.
#ifndef VORN_ACQUIRE_ACQUISITION_PLAN_H
#define VORN_ACQUIRE_ACQUISITION_PLAN_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "Options.h"

namespace vorn_acquire {

// What the plug-in registers with the driver: this many buffers of at most the largest block. A copy of
// src/ParameterSetup.cpp (and sim/Device.h), on purpose: the tool does not link the plug-in.
constexpr int kDriverBufferCount = 20;
constexpr std::uint64_t kLargestBlockBytes = std::uint64_t{12} << 20;

struct AcquisitionPlan {
    int channels = 0;                 // as the card acquires them
    int bytesPerSample = 0;           // per channel and output sample
    double bytesPerSecond = 0.0;      // data rate the settings imply
    std::uint64_t expectedBytes = 0;  // for the whole capture size; 0 when it runs until stopped
    std::string dataFile;             // the file that receives the data
};

AcquisitionPlan PlanAcquisition(const AcquireOptions& options);

// Bytes of the ring between the driver's thread and the writer: the seconds (or the size) asked for at
// the expected rate, no more than the whole capture, at least two of the largest blocks, and at most a
// sixteenth of the physical memory (1 GiB when that is unknown); in whole 2 MiB pages.
std::size_t RingCapacity(const AcquireOptions& options, const AcquisitionPlan& plan,
                         std::uint64_t physicalMemoryBytes);

// A "note: " line when the ring is not the size --buffer asked for (capped by the memory, or raised to
// two of the largest blocks); empty when it is, without --buffer, and without a callback (no ring).
std::string RingSizeNotice(const AcquireOptions& options, const AcquisitionPlan& plan,
                           std::uint64_t physicalMemoryBytes);

// The name the driver records to without a callback: every ".dat" removed, then ".dat" appended.
std::string DriverRecordingPath(const std::string& fileName);

}  // namespace vorn_acquire

#endif
