// Command-line options of vorn-plot and their parser.
#ifndef VORNPLOT_PLOT_OPTIONS_H
#define VORNPLOT_PLOT_OPTIONS_H

#include <string>
#include <vector>

#include "CaptureAnalysis.h"
#include "CaptureLayout.h"

namespace vornplot {

struct PlotOptions {
    std::string dataFile;
    std::string svgFile;  // empty: the data file's name with ".svg" for its extension
    CaptureLayout layout{SampleFormat::Raw, 2, 10e6, 0, 0.0};  // vorn-acquire's defaults
    AnalysisOptions analysis;
};

struct PlotParseOutcome {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::Run;
    PlotOptions options;
    std::string error;  // for UsageError: names the option at fault
};

PlotParseOutcome parsePlotOptions(const std::vector<std::string>& args);

std::string plotUsageText();

}  // namespace vornplot

#endif
