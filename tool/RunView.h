// SPDX-License-Identifier: Apache-2.0
// --view for one run: the view started with the run's layout, settings and file, and the sink's counts
// as the view shows them.
#ifndef VORN_ACQUIRE_RUN_VIEW_H
#define VORN_ACQUIRE_RUN_VIEW_H

#include <memory>
#include <string>

#include "AcquisitionPlan.h"
#include "BlockSink.h"
#include "LiveView.h"
#include "Options.h"

namespace vorn_acquire {

// Null without --view. With it, the view listening and its address on standard error (with a warning
// saying who can read the page when more than this machine can), or null with the reason, naming
// --view, in error.
std::unique_ptr<vorn_view::LiveView> StartRunView(const AcquireOptions& options, const AcquisitionPlan& plan,
                                                  std::string& error);

vorn_view::RunProgress ViewProgress(const SinkCounts& counts, double elapsedSeconds);

}  // namespace vorn_acquire

#endif
