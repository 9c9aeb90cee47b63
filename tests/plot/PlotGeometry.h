// SPDX-License-Identifier: Apache-2.0
// Where the plot (plotting/SvgPlot.cpp) puts things, in pixels of its rendering at 1:1, for tests that
// look at the rendered picture.
#ifndef VORNPLOT_TESTS_PLOT_GEOMETRY_H
#define VORNPLOT_TESTS_PLOT_GEOMETRY_H

#include <cstdint>

// The spectrum panels' left and right edges.
constexpr std::uint32_t kSpectrumLeft = 640;
constexpr std::uint32_t kSpectrumRight = 1160;
// The peak marker's circle reaches this far beyond its centre, which may sit on a panel's edge.
constexpr std::uint32_t kMarkerReach = 6;
// The colour of the peak's marker and label, 0xRRGGBB.
constexpr std::uint32_t kPeakColour = 0xC0182A;

#endif
