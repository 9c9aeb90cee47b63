// SPDX-License-Identifier: Apache-2.0
#include "RunPlot.h"

#include "AcquisitionPlan.h"
#include "PlotFile.h"

namespace vorn_acquire {

// The channel count comes from the plan, because the file may hold more channels than were asked
// for; reading it with the count asked would assign samples to the wrong channels. A factor of 0
// selects raw samples.
vornplot::CaptureLayout RunLayout(const AcquireOptions& options) {
    using namespace vornplot;
    CaptureLayout layout;
    layout.format = options.ddcFactor == 0 ? SampleFormat::Raw : SampleFormat::Ddc;
    layout.channels = PlanAcquisition(options).channels;
    layout.sampleRate = options.sampleRate;
    layout.decimation = options.ddcFactor;
    layout.ddcFreq = options.ddcFreq;
    layout.askedSeconds = options.lengthSeconds;
    return layout;
}

std::string RunSettingsCaption(const AcquireOptions& options) {
    return "clock " + ClockWords()[static_cast<std::size_t>(options.clockSource)] + ", trigger " +
           TriggerWords()[static_cast<std::size_t>(options.triggerSource)] + ", " +
           (options.useCallback ? "streamed to the host" : "recorded by the driver");
}

// Nothing is printed unless the plot succeeds; on failure the reason is in `error`.
bool PlotRun(const AcquireOptions& options, const std::string& dataFile, std::ostream& out,
             std::string& error) {
    using namespace vornplot;
    const CaptureLayout layout = RunLayout(options);
    const std::string settings = RunSettingsCaption(options);

    // The layout is the run's own: a file cut short may end inside a frame, and its whole frames count.
    AnalysisOptions analysisOptions;
    // With 8-byte frames, a file of 8003 bytes counts as 1000 frames and its last 3 bytes are left
    // out.
    analysisOptions.partialFrameAccepted = true;
    CaptureAnalysis analysis;
    if (!PlotDataFile(dataFile, layout, analysisOptions, {settings}, options.plotFile, analysis, error)) {
        return false;
    }
    for (std::size_t c = 0; c < analysis.channels.size(); ++c) {
        out << FormatPeakLine(c, analysis.channels[c].peak, analysis.layout) << "\n";
    }
    // Flushed so that the lines appear at once even when `out` is a buffered pipe or file.
    out << "plot: " << options.plotFile << "\n" << std::flush;
    return true;
}

}  // namespace vorn_acquire
