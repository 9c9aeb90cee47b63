// SPDX-License-Identifier: Apache-2.0
// Reads a data file once and gives, per channel, the start of the waveform, the averaged spectrum and its
// peak.
#ifndef VORNPLOT_CAPTURE_ANALYSIS_H
#define VORNPLOT_CAPTURE_ANALYSIS_H

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CaptureLayout.h"
#include "Peak.h"
#include "Spectrum.h"

namespace vornplot {

constexpr std::size_t kMinFftSize = 16;  // fewer bins show nothing
constexpr std::size_t kMaxFftSize = std::size_t{1} << 20;

struct AnalysisOptions {
    std::size_t fftSize = 4096;         // power of two; smaller when the file holds fewer samples
    std::size_t maxAverages = 256;      // segments averaged, spread evenly over a longer file
    std::size_t waveformSamples = 200;  // samples of each channel shown as a waveform
    // Otherwise a file that ends inside a frame is refused: it was most likely written with another
    // layout than the one given (other channels or format), and would be plotted as noise.
    bool partialFrameAccepted = false;
};

struct ChannelAnalysis {
    std::vector<std::complex<double>> waveform;  // the first samples, full scale 1.0
    Spectrum spectrum;
    Peak peak;
};

struct CaptureAnalysis {
    std::string path;
    CaptureLayout layout;
    std::uint64_t frames = 0;
    std::uint64_t trailingBytes = 0;  // ignored bytes after the last whole frame
    std::size_t fftSize = 0;
    std::size_t averages = 0;
    std::vector<ChannelAnalysis> channels;
};

// False with a reason in error when the file cannot be read or holds too few samples for a spectrum.
bool AnalyseCapture(const std::string& path, const CaptureLayout& layout, const AnalysisOptions& options,
                    CaptureAnalysis& analysis, std::string& error);

// One line per channel for scripts: "peak channel=0 frequency_hz=156250.0 level_dbfs=-12.25
// absolute_hz=20156250.0". frequency_hz is the frequency in the file's spectrum (for DDC data relative to
// the DDC frequency), absolute_hz the frequency at the card's input (the DDC frequency added; for raw
// data the same as frequency_hz).
std::string FormatPeakLine(std::size_t channel, const Peak& peak, const CaptureLayout& layout);

// The peak as the plot labels it: "peak 20.15621 MHz (DDC +156.21 kHz), -12.2 dBFS", the frequency at the
// card's input to a tenth of a bin (binWidth), for DDC data also the one in the file's spectrum.
std::string FormatPeakLabel(const Peak& peak, double binWidth, const CaptureLayout& layout);

}  // namespace vornplot

#endif
