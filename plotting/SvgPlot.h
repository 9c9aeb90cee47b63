// SPDX-License-Identifier: Apache-2.0
// Draws an analysed capture as one self-contained SVG document: per channel the waveform and the spectrum.
#ifndef VORNPLOT_SVG_PLOT_H
#define VORNPLOT_SVG_PLOT_H

#include <string>
#include <vector>

#include "CaptureAnalysis.h"

namespace vornplot {

// The settings and analysis as caption lines: format, channels, rates, DDC, FFT size and averages.
std::vector<std::string> DescribeCapture(const CaptureAnalysis& analysis);

// captionLines appear under the title, one per line.
std::string RenderSvg(const CaptureAnalysis& analysis, const std::vector<std::string>& captionLines);

}  // namespace vornplot

#endif
