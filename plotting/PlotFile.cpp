// SPDX-License-Identifier: Apache-2.0
#include "PlotFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "SvgPlot.h"

namespace vornplot {

// Takes a data file through analysis, caption and rendering to an SVG file. The output is opened
// only once the analysis has succeeded, so a failed analysis leaves an existing plot untouched.
bool PlotDataFile(const std::string& dataPath, const CaptureLayout& layout, const AnalysisOptions& options,
                  const std::vector<std::string>& extraCaption, const std::string& svgPath,
                  CaptureAnalysis& analysis, std::string& error) {
    if (!AnalyseCapture(dataPath, layout, options, analysis, error)) return false;
    std::vector<std::string> caption = DescribeCapture(analysis);
    caption.insert(caption.end(), extraCaption.begin(), extraCaption.end());
    std::ofstream out(svgPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot write " + svgPath + ": " + std::strerror(errno);
        return false;
    }
    out << RenderSvg(analysis, caption);
    // Closing flushes the buffered text, so a late write error shows in the state tested next.
    out.close();
    if (!out) {
        error = "writing " + svgPath + " failed";
        return false;
    }
    return true;
}

}  // namespace vornplot
