// SPDX-License-Identifier: Apache-2.0
#include "Peak.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vornplot {

Peak FindPeak(const Spectrum& spectrum) {
    const std::vector<double>& levels = spectrum.levels;
    if (levels.empty()) return {};
    const auto highest = static_cast<std::size_t>(
        std::distance(levels.begin(), std::max_element(levels.begin(), levels.end())));
    Peak peak{spectrum.frequencies[highest], levels[highest]};
    if (highest == 0 || highest + 1 == levels.size()) return peak;

    const auto amplitude = [&](std::size_t bin) { return std::pow(10.0, levels[bin] / 20.0); };
    const double left = amplitude(highest - 1);
    const double centre = amplitude(highest);
    const double right = amplitude(highest + 1);
    // For a Hann window the bins around a tone at offset d from the centre bin satisfy
    // d = 2 (right - left) / (left + 2 centre + right) exactly.
    const double offset = 2.0 * (right - left) / (left + 2.0 * centre + right);
    // The window's response at offset d, relative to its peak: sinc(d) / (1 - d^2).
    const double pi = std::acos(-1.0);
    const double response =
        offset == 0.0 ? 1.0 : std::sin(pi * offset) / (pi * offset) / (1.0 - offset * offset);
    peak.frequency += offset * spectrum.binWidth;
    peak.level = 20.0 * std::log10(centre / response);
    return peak;
}

}  // namespace vornplot
