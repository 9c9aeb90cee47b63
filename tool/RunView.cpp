// SPDX-License-Identifier: Apache-2.0
#include "RunView.h"

#include <iostream>

#include "AxisLabels.h"
#include "RunPlot.h"
#include "SvgPlot.h"

namespace vorn_acquire {
namespace {

// The run's length as asked: the capture size, or until stopped, and the stop after --duration.
std::string LengthText(const AcquireOptions& options) {
    // A length of 0 or less gives "until stopped"; the duration is added independently, so both
    // limits can appear in one text.
    std::string text = options.lengthSeconds > 0
                           ? "capture of " + vornplot::FormatQuantity(options.lengthSeconds, "s", 3)
                           : std::string("until stopped");
    if (options.durationSeconds > 0.0)
        text += ", stopping after " + vornplot::FormatQuantity(options.durationSeconds, "s", 3);
    return text;
}

}  // namespace

std::unique_ptr<vorn_view::LiveView> StartRunView(const AcquireOptions& options, const AcquisitionPlan& plan,
                                                  std::string& error) {
    // The option's presence in the given map decides, not the address or port. Without it the
    // result is null and error stays untouched, so a caller needs error to tell "no view asked
    // for" from "view failed".
    const auto given = options.given.find("--view");
    if (given == options.given.end()) return nullptr;
    vorn_view::RunDescription run;
    run.layout = RunLayout(options);
    // A data file of "-" means the recording goes to standard output, so the page shows words in
    // place of a file name.
    run.recording = plan.dataFile == "-" ? "standard output" : plan.dataFile;
    run.settings = {vornplot::DescribeLayout(run.layout),
                    LengthText(options) + "; " + RunSettingsCaption(options)};
    run.expectedBytes = plan.expectedBytes;
    run.durationSeconds = options.durationSeconds;
    run.bytesPerSecond = plan.bytesPerSecond;
    std::string why;
    std::unique_ptr<vorn_view::LiveView> view =
        vorn_view::LiveView::Start(options.viewAddress, options.viewPort, run, why);
    if (!view) {
        // The message repeats the option's value as it was given, followed by the reason that
        // Start left in why.
        error = "--view '" + given->second + "': " + why;
        return nullptr;
    }
    // Notices go to standard error because standard output may be carrying the recording itself.
    std::cerr << "vorn-acquire: view at " << view->Url() << "\n";
    if (const std::string readers = view->WhoCanReach(); !readers.empty()) {
        std::cerr << "vorn-acquire: warning: --view '" << given->second << "': " << readers
                  << " can read the page, with no password: the recording's name, its settings and its "
                     "spectra (a --view without an address keeps it to this machine)\n";
    }
    std::cerr << std::flush;
    return view;
}

// Copies the sink's counts into the view's own type; it touches neither the sink nor a view, so
// the caller passes the result on.
vorn_view::RunProgress ViewProgress(const SinkCounts& counts, double elapsedSeconds) {
    vorn_view::RunProgress progress;
    progress.elapsedSeconds = elapsedSeconds;
    progress.bytes = counts.bytesReceived;
    progress.blocks = counts.blocks;
    progress.droppedBlocks = counts.droppedBlocks;
    progress.missingBlocks = counts.missingBlocks;
    return progress;
}

}  // namespace vorn_acquire
