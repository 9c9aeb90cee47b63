// Command-line options of vorn-plot and their parser.
#ifndef VORNPLOT_PLOT_OPTIONS_H
#define VORNPLOT_PLOT_OPTIONS_H

#include <string>
#include <vector>

#include "CaptureAnalysis.h"
#include "CaptureLayout.h"
#include "OptionTable.h"

namespace vornplot {

struct PlotOptions {
    std::string dataFile;
    std::string svgFile;  // empty: the data file's name with ".svg" for its extension
    CaptureLayout layout{SampleFormat::Raw, 2, 10e6, 0, 0.0};  // vorn-acquire's defaults
    AnalysisOptions analysis;
};

using PlotParseOutcome = vorn_cli::ParseOutcome<PlotOptions>;

// Parses argv[1..] with the option table (cli/OptionTable.h); one positional argument, the data file.
PlotParseOutcome parsePlotOptions(const std::vector<std::string>& args);

std::string plotUsageText();

}  // namespace vornplot

#endif
