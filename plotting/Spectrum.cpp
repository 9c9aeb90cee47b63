// SPDX-License-Identifier: Apache-2.0
#include "Spectrum.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vornplot {
namespace {

// Floor for an all-zero bin, far below anything 16-bit data can show.
constexpr double kSilenceDbfs = -300.0;

}  // namespace

SpectrumAverager::SpectrumAverager(std::size_t fftSize, bool complexInput)
    : fft_(fftSize), complexInput_(complexInput), window_(fftSize), powerSum_(fftSize), work_(fftSize) {
    const double pi = std::acos(-1.0);
    for (std::size_t n = 0; n < fftSize; ++n) {
        // Periodic Hann window: exact for averaging and a clean main lobe of four bins.
        window_[n] = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(n) / static_cast<double>(fftSize));
        windowSum_ += window_[n];
    }
}

void SpectrumAverager::Add(const std::vector<std::complex<double>>& segment) {
    if (segment.size() != fft_.Size()) throw std::invalid_argument("spectrum segment has the wrong length");
    for (std::size_t n = 0; n < segment.size(); ++n) work_[n] = segment[n] * window_[n];
    fft_.Transform(work_);
    for (std::size_t k = 0; k < work_.size(); ++k) powerSum_[k] += std::norm(work_[k]);
    ++segments_;
}

Spectrum SpectrumAverager::Result(double sampleRate) const {
    const std::size_t size = fft_.Size();
    const double count = static_cast<double>(std::max<std::size_t>(segments_, 1));
    // A sine of amplitude A gives |X| = A * windowSum / 2 in each of its two bins, a complex
    // exponential A * windowSum in its one bin; scale both to A, and A = 1 to 0 dB.
    const double amplitudeScale = (complexInput_ ? 1.0 : 2.0) / windowSum_;
    const auto level = [&](std::size_t bin) {
        const double amplitude = std::sqrt(powerSum_[bin] / count) * amplitudeScale;
        return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kSilenceDbfs;
    };

    Spectrum spectrum;
    spectrum.binWidth = sampleRate / static_cast<double>(size);
    if (complexInput_) {
        // Negative frequencies sit in the upper half of the transform.
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t bin = (i + size / 2) % size;
            spectrum.frequencies.push_back((static_cast<double>(i) - static_cast<double>(size / 2)) *
                                           spectrum.binWidth);
            spectrum.levels.push_back(level(bin));
        }
    } else {
        for (std::size_t bin = 0; bin <= size / 2; ++bin) {
            spectrum.frequencies.push_back(static_cast<double>(bin) * spectrum.binWidth);
            spectrum.levels.push_back(level(bin));
        }
    }
    return spectrum;
}

}  // namespace vornplot
