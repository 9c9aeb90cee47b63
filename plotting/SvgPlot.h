// SPDX-License-Identifier: Apache-2.0
// Draws an analysed capture as one self-contained SVG document: per channel the waveform and the spectrum.
#ifndef VORNPLOT_SVG_PLOT_H
#define VORNPLOT_SVG_PLOT_H

#include <string>
#include <vector>

#include "CaptureAnalysis.h"

namespace vornplot {

// The layout as one line: format, channels, sample rate, and for DDC data the DDC frequency, the
// decimation and the rate per channel.
std::string DescribeLayout(const CaptureLayout& layout);

// The settings and analysis as caption lines: the layout (DescribeLayout), FFT size and averages.
std::vector<std::string> DescribeCapture(const CaptureAnalysis& analysis);

// captionLines appear under the title, one per line.
std::string RenderSvg(const CaptureAnalysis& analysis, const std::vector<std::string>& captionLines);

}  // namespace vornplot

#endif
