// SPDX-License-Identifier: Apache-2.0
#include "LiveSpectra.h"

#include <algorithm>

#include "CaptureAnalysis.h"
#include "FrameDecoding.h"

namespace vorn_view {
namespace {

// Chooses how many frames a snapshot holds and turns such a snapshot into one averaged spectrum
// and peak per channel. The plan from PlanSnapshot also sizes the buffer that LiveView has filled,
// so AnalyseSnapshot must be given that same plan or it may read beyond the bytes. Neither
// function keeps anything between calls.
constexpr std::size_t kFftSize = 4096;
constexpr std::size_t kMostSegments = 8;

}  // namespace

SnapshotPlan PlanSnapshot(double outputRate, double seconds) {
    const double frames = outputRate * seconds;
    SnapshotPlan plan;
    plan.fftSize = vornplot::kMinFftSize;
    while (plan.fftSize < kFftSize && static_cast<double>(plan.fftSize * 2) <= frames) plan.fftSize *= 2;
    const double fit = frames / static_cast<double>(plan.fftSize);
    // Compared as doubles first, so a huge fit is never cast. 20000 frames give an FFT of 4096 and
    // a fit of 4.88, so 4 segments; fewer frames than the smallest FFT still give 1, and filling
    // it then takes longer than seconds.
    plan.segments = fit >= static_cast<double>(kMostSegments)
                        ? kMostSegments
                        : std::max<std::size_t>(1, static_cast<std::size_t>(fit));
    return plan;
}

std::vector<ChannelSpectrum> AnalyseSnapshot(const unsigned char* bytes, const SnapshotPlan& plan,
                                             const vornplot::CaptureLayout& layout) {
    const bool complex = layout.format == vornplot::SampleFormat::Ddc;
    const auto channels = static_cast<std::size_t>(layout.channels);
    std::vector<vornplot::SpectrumAverager> averagers(channels,
                                                      vornplot::SpectrumAverager(plan.fftSize, complex));
    vornplot::ChannelSamples samples;
    for (std::size_t segment = 0; segment < plan.segments; ++segment) {
        vornplot::DecodeFrames(bytes + segment * plan.fftSize * layout.FrameBytes(), plan.fftSize, layout,
                               samples);
        for (std::size_t c = 0; c < channels; ++c) averagers[c].Add(samples[c]);
    }
    std::vector<ChannelSpectrum> spectra(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        // Taken after the segment loop, so that it covers every segment.
        spectra[c].spectrum = averagers[c].Result(layout.OutputRate());
        spectra[c].peak = vornplot::FindPeak(spectra[c].spectrum);
    }
    return spectra;
}

}  // namespace vorn_view
