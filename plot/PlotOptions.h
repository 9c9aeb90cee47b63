// SPDX-License-Identifier: Apache-2.0
// Command-line options of vorn-plot and their parser.
#ifndef VORNPLOT_PLOT_OPTIONS_H
#define VORNPLOT_PLOT_OPTIONS_H

#include <set>
#include <string>
#include <vector>

#include "CaptureAnalysis.h"
#include "CaptureLayout.h"
#include "OptionTable.h"

namespace vornplot {

struct PlotOptions {
    std::string dataFile;  // as given: a data file or its SigMF description (.sigmf-meta)
    std::string svgFile;   // empty: the name given with ".svg" for its extension
    CaptureLayout layout{SampleFormat::Raw, 2, 10e6, 0, 0.0};  // vorn-acquire's defaults
    AnalysisOptions analysis;
    // The layout options given (--format, --channels, ...): they win over the description's layout.
    std::set<std::string> layoutGiven;
    bool readDescription = true;  // false: --no-metadata
};

using PlotParseOutcome = vorn_cli::ParseOutcome<PlotOptions>;

// Parses argv[1..] with the option table (cli/OptionTable.h); one positional argument, the data file.
PlotParseOutcome ParsePlotOptions(const std::vector<std::string>& args);

// Whether the layout that the options and the description (when described) make together can be used;
// false with what is wrong with it, naming the options at fault, in error. Without a description some
// layout option must be given: vorn-acquire's defaults are no guess at another file's layout.
bool CheckLayoutOptions(const PlotOptions& options, bool described, std::string& error);

std::string PlotUsageText();

}  // namespace vornplot

#endif
