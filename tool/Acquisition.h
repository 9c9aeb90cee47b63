// SPDX-License-Identifier: Apache-2.0
// One acquisition through the plug-in: open, set up, start, wait, stop, release.
#ifndef VORN_ACQUIRE_ACQUISITION_H
#define VORN_ACQUIRE_ACQUISITION_H

#include <optional>
#include <string>

#include "Options.h"
#include "Plugin.h"
#include "RunSummary.h"

namespace vorn_acquire {

// The report of a run that started; empty with `error` set to why when it did not (OpenCard, SetPara or
// Start failed, or the data file could not be made).
std::optional<RunReport> RunAcquisition(const AcquireOptions& options, Plugin& plugin, std::string& error);

}  // namespace vorn_acquire

#endif
