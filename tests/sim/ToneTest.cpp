// SPDX-License-Identifier: Apache-2.0
// Each channel's test tone, where the card's documentation puts it: near (c + 1) / 16 of the delivered
// frame rate, for raw samples and, after mixing down, for DDC I/Q.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "SimHarness.h"

namespace simtest {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kWindow = 4096;

// Amplitude of the component at `cycles` per sample (negative allowed for complex input), by a DFT
// over the first kWindow samples.
double Amplitude(const std::vector<std::complex<double>>& x, double cycles) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < kWindow; ++n)
        sum += x[n] * std::polar(1.0, -2 * kPi * cycles * static_cast<double>(n));
    return std::abs(sum) / static_cast<double>(kWindow);
}

// Channel `slot` of the interleaved stream as complex samples (raw samples get a zero imaginary part).
std::vector<std::complex<double>> Channel(const std::vector<unsigned char>& stream, std::size_t channels,
                                          bool ddc, std::size_t slot) {
    const std::size_t perSample = ddc ? 2 : 1;
    const std::size_t frameSamples = channels * perSample;
    std::vector<std::complex<double>> out;
    for (std::size_t at = 0; (at + frameSamples) * 2 <= stream.size(); at += frameSamples) {
        std::int16_t value[2] = {0, 0};
        std::memcpy(value, stream.data() + (at + slot * perSample) * 2, perSample * 2);
        out.emplace_back(value[0], value[1]);
    }
    return out;
}

// The documented tone: (c + 1) / 16 of the frame rate, on the grid of the stream's period.
double ToneCycles(int channel, int ddcFactor) {
    const double period =
        ddcFactor == 0 ? 65536.0 : std::clamp(std::floor(1048576.0 / ddcFactor), 1024.0, 65536.0);
    return std::round(period * (channel + 1) / 16.0) / period;
}

struct ToneCase {
    const char* name;
    int ddcFactor;
    double sampleRate;
    double ddcFreq;
};

void PrintTo(const ToneCase& value, std::ostream* out) { *out << value.name; }

class ToneTest : public SimTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(ToneTest, EachChannelCarriesItsOwnTone) {
    CardSettings settings;
    settings.chEnable = 0xF;
    settings.ddcFactor = GetParam().ddcFactor;
    settings.sampleRate = GetParam().sampleRate;
    settings.ddcFreq = GetParam().ddcFreq;
    settings.capSize = 2.0 * kWindow / settings.FrameRate();
    const std::vector<unsigned char> stream = (Capture(settings), Recorder::Stream());
    const bool ddc = settings.ddcFactor != 0;
    for (int channel = 0; channel < 4; ++channel) {
        const std::vector<std::complex<double>> x =
            Channel(stream, 4, ddc, static_cast<std::size_t>(channel));
        ASSERT_GE(x.size(), kWindow);
        // A real tone of amplitude A shows A / 2 at +f; the DDC output carries it whole at f - ddcFreq.
        const double tone = Amplitude(x, ToneCycles(channel, settings.ddcFactor));
        EXPECT_GT(tone, ddc ? 6000.0 : 3000.0) << "channel " << channel;
        EXPECT_LT(tone, ddc ? 9000.0 : 4500.0) << "channel " << channel;
        for (int other = 0; other < 4; ++other) {
            if (other != channel) {
                EXPECT_LT(Amplitude(x, ToneCycles(other, settings.ddcFactor)), tone / 100)
                    << "channel " << channel << " at " << other;
            }
        }
        if (ddc && GetParam().ddcFreq > 0) {
            EXPECT_LT(Amplitude(x, -ToneCycles(channel, settings.ddcFactor)), tone / 100)
                << "mirror of channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ToneTest,
                         ::testing::Values(ToneCase{"raw", 0, 1e6, 0.0}, ToneCase{"ddc", 8, 100e6, 20.3e6},
                                           ToneCase{"ddcUnitDecimation", 1, 10e6, 1.7e6},
                                           ToneCase{"ddcLargeDecimation", 1000, 100e6, 31.4e6}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace simtest
