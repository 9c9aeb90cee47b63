// SPDX-License-Identifier: Apache-2.0
// One acquisition through the plug-in: open, set up, start, wait, stop, release.
#ifndef VORN_ACQUIRE_ACQUISITION_H
#define VORN_ACQUIRE_ACQUISITION_H

#include <string>

#include "Options.h"
#include "Plugin.h"
#include "RunSummary.h"

namespace vorn_acquire {

struct AcquisitionResult {
    bool notStarted = false;  // OpenCard, SetPara or Start failed, or the data file could not be made
    std::string error;        // why, when notStarted
    RunReport report;
};

AcquisitionResult RunAcquisition(const AcquireOptions& options, Plugin& plugin);

}  // namespace vorn_acquire

#endif
