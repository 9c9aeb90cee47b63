// SPDX-License-Identifier: Apache-2.0
#include "PlotFile.h"

#include "AtomicFile.h"
#include "SvgPlot.h"

namespace vornplot {

// Runs the analysis, captions its result and renders the SVG in memory before handing it to the
// file writer, so a failed analysis leaves svgPath untouched. When just the write fails, analysis
// still holds the finished result for the caller.
bool PlotDataFile(const std::string& dataPath, const CaptureLayout& layout, const AnalysisOptions& options,
                  const std::vector<std::string>& extraCaption, const std::string& svgPath,
                  CaptureAnalysis& analysis, std::string& error) {
    if (!AnalyseCapture(dataPath, layout, options, analysis, error)) return false;
    std::vector<std::string> caption = DescribeCapture(analysis);
    caption.insert(caption.end(), extraCaption.begin(), extraCaption.end());
    std::string why;
    if (!vorn_cli::WriteFileAtomically(svgPath, RenderSvg(analysis, caption), why)) {
        error = "the plot " + svgPath + " was not written (" + why + ")";
        return false;
    }
    return true;
}

}  // namespace vornplot
