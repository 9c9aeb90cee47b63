// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "Fft.h"
#include "Peak.h"
#include "Spectrum.h"
#include "SyntheticCapture.h"

namespace vornplot {
namespace {

// Checks the FFT, the averaging of spectra and the peak search in the order in which they build on
// each other. The transform is compared with a directly computed sum. Then tones of known
// frequency and amplitude go segment by segment into a SpectrumAverager, whose result for a given
// sample rate is examined bin by bin or passed to FindPeak. One spectrum is made by hand to test
// the edge of the range.
const double kPi = std::acos(-1.0);

TEST(Fft, MatchesTheDirectDft) {
    // The fixed seed gives the same input on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (const std::size_t n : {1U, 2U, 8U, 64U, 512U}) {
        std::vector<std::complex<double>> input(n);
        for (auto& x : input) x = {value(random), value(random)};
        std::vector<std::complex<double>> output = input;
        Fft(n).Transform(output);
        for (std::size_t k = 0; k < n; ++k) {
            std::complex<double> expected;
            // The exponential repeats after n steps, so k * j % n leaves the sum unchanged while
            // keeping the angle below one turn, where it loses less precision.
            for (std::size_t j = 0; j < n; ++j) {
                expected += input[j] * std::polar(1.0, -2.0 * kPi * static_cast<double>(k * j % n) /
                                                           static_cast<double>(n));
            }
            EXPECT_NEAR(std::abs(output[k] - expected), 0.0, 1e-9) << "n=" << n << " k=" << k;
        }
    }
}

TEST(Fft, RefusesSizesThatAreNotPowersOfTwo) {
    for (const std::size_t n : {0U, 3U, 12U, 1000U}) EXPECT_THROW(Fft{n}, std::invalid_argument) << n;
    // The transform works on exactly the size it was built for, so 4 values for a size of 8 must
    // throw.
    Fft fft(8);
    std::vector<std::complex<double>> tooShort(4);
    EXPECT_THROW(fft.Transform(tooShort), std::invalid_argument);
}

// Returns the first of equal maxima. An empty spectrum gives 0, which is no valid index, so
// callers must pass one with levels.
std::size_t HighestBin(const Spectrum& spectrum) {
    return static_cast<std::size_t>(std::max_element(spectrum.levels.begin(), spectrum.levels.end()) -
                                    spectrum.levels.begin());
}

// Compares frequencies exactly, so the caller must name a bin's own frequency. For one that is not
// found, the index is one past the last frequency, and at() throws if there are as many levels as
// frequencies.
double LevelAt(const Spectrum& spectrum, double frequency) {
    const auto at = std::find(spectrum.frequencies.begin(), spectrum.frequencies.end(), frequency);
    return spectrum.levels.at(static_cast<std::size_t>(at - spectrum.frequencies.begin()));
}

struct ToneCase {
    const char* name;
    bool complex;
    Tone tone;
    double mirrorLevelBelow;  // complex only: how far down the image at -f must be
};

TEST(SpectrumAverager, PutsAToneInItsBinAtItsLevel) {
    constexpr std::size_t kSize = 1024;
    constexpr double kRate = 1.024e6;  // 1 kHz bins
    const ToneCase cases[] = {
        {"real tone", false, {100e3, 0.5}, 0.0},
        {"real tone near Nyquist", false, {500e3 - 3e3, 1.0}, 0.0},
        {"complex tone, negative frequency", true, {-150e3, 1.0}, -200.0},
        {"complex tone, positive frequency", true, {150e3, 0.25}, -200.0},
        {"complex tone at DC", true, {0.0, 0.5}, 0.0},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumAverager averager(kSize, c.complex);
        averager.Add(ToneSamples(c.tone, kRate, kSize, c.complex));
        const Spectrum spectrum = averager.Result(kRate);
        // Real input needs just the bins from 0 to Nyquist, 1024 / 2 + 1 = 513, because the others
        // mirror them. Complex input keeps all 1024.
        ASSERT_EQ(spectrum.levels.size(), c.complex ? kSize : kSize / 2 + 1);
        EXPECT_DOUBLE_EQ(spectrum.binWidth, 1e3);
        // The tones lie on multiples of the 1 kHz bin width, so the highest bin must match the
        // tone's frequency itself.
        EXPECT_DOUBLE_EQ(spectrum.frequencies[HighestBin(spectrum)], c.tone.frequency);
        EXPECT_NEAR(spectrum.levels[HighestBin(spectrum)], 20.0 * std::log10(c.tone.amplitude), 1e-6);
        // Real tones have no separate negative side here, and the image of a tone at 0 Hz is the
        // tone itself, so those cases carry 0.0 and skip the check.
        if (c.mirrorLevelBelow < 0.0) {
            EXPECT_LT(LevelAt(spectrum, -c.tone.frequency), c.mirrorLevelBelow);
        }
    }
}

// A full-scale tone and a segment of zeros average to half the power, 10 * log10(0.5) = -3.01 dB.
// Averaging amplitudes would give -6.02 dB instead.
TEST(SpectrumAverager, AveragesPowerOverSegments) {
    constexpr std::size_t kSize = 256;
    constexpr double kRate = 256e3;
    SpectrumAverager averager(kSize, true);
    averager.Add(ToneSamples({-20e3, 1.0}, kRate, kSize, true));
    averager.Add(std::vector<std::complex<double>>(kSize));
    EXPECT_EQ(averager.Segments(), 2U);
    const Spectrum spectrum = averager.Result(kRate);
    EXPECT_NEAR(LevelAt(spectrum, -20e3), 10.0 * std::log10(0.5), 1e-6);
    EXPECT_THROW(averager.Add(std::vector<std::complex<double>>(kSize / 2)), std::invalid_argument);
}

TEST(FindPeak, RecoversAToneBetweenBins) {
    constexpr std::size_t kSize = 4096;
    constexpr double kRate = 4.096e6;  // 1 kHz bins
    for (const bool complex : {false, true}) {
        for (const double offset : {0.0, 0.17, 0.5, 0.83}) {
            // The offset is a fraction of the 1 kHz bin: a complex tone with 0.83 lies at -311000
            // + 830 = -310170 Hz. With 0.5 the nearest bin is 500 Hz away, so the limit of 10 Hz
            // below needs an estimate between bins.
            const Tone tone{(complex ? -311.0 : 311.0) * 1e3 + offset * 1e3, 0.5};
            SCOPED_TRACE(tone.frequency);
            SpectrumAverager averager(kSize, complex);
            averager.Add(ToneSamples(tone, kRate, kSize, complex));
            const Peak peak = FindPeak(averager.Result(kRate));
            EXPECT_NEAR(peak.frequency, tone.frequency, 0.01e3);
            EXPECT_NEAR(peak.level, 20.0 * std::log10(tone.amplitude), 0.02);
        }
    }
}

// The highest level is in the first bin, which has no left neighbour to interpolate with, so
// frequency and level must come back unchanged.
TEST(FindPeak, KeepsAnEdgeBinAsItIs) {
    Spectrum spectrum;
    spectrum.frequencies = {0.0, 10.0, 20.0};
    spectrum.levels = {-3.0, -50.0, -60.0};
    spectrum.binWidth = 10.0;
    const Peak peak = FindPeak(spectrum);
    EXPECT_EQ(peak.frequency, 0.0);
    EXPECT_EQ(peak.level, -3.0);
}

}  // namespace
}  // namespace vornplot
