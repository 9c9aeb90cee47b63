// SPDX-License-Identifier: Apache-2.0
// Averaged power spectrum of Hann-windowed segments, in dB relative to full scale.
#ifndef VORNPLOT_SPECTRUM_H
#define VORNPLOT_SPECTRUM_H

#include <complex>
#include <cstddef>
#include <vector>

#include "Fft.h"

namespace vornplot {

struct Spectrum {
    // Ascending frequencies in Hz: 0 .. rate/2 for real input, -rate/2 .. rate/2 - bin for complex input.
    std::vector<double> frequencies;
    // Level of each frequency in dBFS: a full-scale sine (real) or complex exponential (I/Q) reads 0.
    std::vector<double> levels;
    double binWidth = 0.0;
};

class SpectrumAverager {
public:
    // complexInput: I/Q samples, whose negative frequencies differ from the positive ones.
    SpectrumAverager(std::size_t fftSize, bool complexInput);

    // Adds one segment of exactly fftSize samples.
    void Add(const std::vector<std::complex<double>>& segment);
    std::size_t Segments() const { return segments_; }

    // The mean over the added segments; sampleRate is the rate of the samples.
    Spectrum Result(double sampleRate) const;

private:
    Fft fft_;
    bool complexInput_;
    std::vector<double> window_;
    double windowSum_ = 0.0;
    std::vector<double> powerSum_;
    std::vector<std::complex<double>> work_;
    std::size_t segments_ = 0;
};

}  // namespace vornplot

#endif
