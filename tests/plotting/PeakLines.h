// SPDX-License-Identifier: Apache-2.0
// Reads back the peak lines that vorn-plot and vorn-acquire --plot print.
#ifndef VORNPLOT_TESTS_PEAK_LINES_H
#define VORNPLOT_TESTS_PEAK_LINES_H

#include <string>
#include <vector>

#include "Peak.h"

// The peaks of the "peak channel=N frequency_hz=F level_dbfs=L" lines in output, by channel.
std::vector<vornplot::Peak> ParsePeakLines(const std::string& output);

// Those lines whole, in their order: to compare two runs' peaks to the last digit.
std::vector<std::string> PeakLineTexts(const std::string& output);

#endif
