// SPDX-License-Identifier: Apache-2.0
#include "PeakLines.h"

#include <cstdio>
#include <sstream>

// Picks the peak lines out of a program's output and skips all others. One function parses them
// into a vector indexed by channel, the other returns their text unchanged.
std::vector<vornplot::Peak> ParsePeakLines(const std::string& output) {
    std::vector<vornplot::Peak> peaks;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::size_t channel = 0;
        vornplot::Peak peak;
        if (std::sscanf(line.c_str(), "peak channel=%zu frequency_hz=%lf level_dbfs=%lf", &channel,
                        &peak.frequency, &peak.level) != 3) {
            continue;
        }
        // Channels may come in any order: a first line for channel 2 makes three entries, and
        // those not yet seen hold the level -1e9. A repeated channel overwrites its earlier peak.
        if (peaks.size() <= channel) peaks.resize(channel + 1, vornplot::Peak{0.0, -1e9});
        peaks[channel] = peak;
    }
    return peaks;
}

std::vector<std::string> PeakLineTexts(const std::string& output) {
    std::vector<std::string> texts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("peak channel=", 0) == 0) texts.push_back(line);
    return texts;
}
