// SPDX-License-Identifier: Apache-2.0
// Analyses a data file and writes its plot as an SVG file, whole or not at all: written beside and
// renamed over the path (cli/AtomicFile.h), so that a failure (a full disk) leaves an earlier plot
// there as it was.
#ifndef VORNPLOT_PLOT_FILE_H
#define VORNPLOT_PLOT_FILE_H

#include <string>
#include <vector>

#include "CaptureAnalysis.h"

namespace vornplot {

// extraCaption follows the lines DescribeCapture gives. False with a reason in error on failure.
bool PlotDataFile(const std::string& dataPath, const CaptureLayout& layout, const AnalysisOptions& options,
                  const std::vector<std::string>& extraCaption, const std::string& svgPath,
                  CaptureAnalysis& analysis, std::string& error);

}  // namespace vornplot

#endif
