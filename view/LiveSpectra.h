// SPDX-License-Identifier: Apache-2.0
// The spectra the view shows: per channel the averaged power spectrum of one snapshot of the data and
// its peak, with plotting/'s averager and peak finder, so that the page and vorn-plot agree.
#ifndef VORN_VIEW_LIVE_SPECTRA_H
#define VORN_VIEW_LIVE_SPECTRA_H

#include <cstddef>
#include <vector>

#include "CaptureLayout.h"
#include "Peak.h"
#include "Spectrum.h"

namespace vorn_view {

// How much one snapshot holds: segments of fftSize frames, one after another.
struct SnapshotPlan {
    std::size_t fftSize = 0;
    std::size_t segments = 0;

    std::size_t Frames() const { return fftSize * segments; }
};

// vorn-plot's FFT size (4096) and up to 8 averages when the data come fast enough to fill them in
// `seconds`; a smaller FFT (down to 16 points) when they come slower, so that the view keeps its pace.
SnapshotPlan PlanSnapshot(double outputRate, double seconds);

struct ChannelSpectrum {
    vornplot::Spectrum spectrum;  // frequencies as in the data: for DDC data relative to the DDC frequency
    vornplot::Peak peak;
};

// bytes holds plan.Frames() whole frames of the layout.
std::vector<ChannelSpectrum> AnalyseSnapshot(const unsigned char* bytes, const SnapshotPlan& plan,
                                             const vornplot::CaptureLayout& layout);

}  // namespace vorn_view

#endif
