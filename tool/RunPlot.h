// SPDX-License-Identifier: Apache-2.0
// Plots the data file of a finished run with the run's settings; the layout and settings both the plot
// and the view (--view) describe the run with.
#ifndef VORN_ACQUIRE_RUN_PLOT_H
#define VORN_ACQUIRE_RUN_PLOT_H

#include <ostream>
#include <string>

#include "CaptureLayout.h"
#include "Options.h"

namespace vorn_acquire {

// The data's layout as the run's options make it.
vornplot::CaptureLayout RunLayout(const AcquireOptions& options);
// "clock internal, trigger internal, streamed to the host".
std::string RunSettingsCaption(const AcquireOptions& options);

// Writes options.plotFile from dataFile and prints the peak of each channel on out.
bool PlotRun(const AcquireOptions& options, const std::string& dataFile, std::ostream& out,
             std::string& error);

}  // namespace vorn_acquire

#endif
