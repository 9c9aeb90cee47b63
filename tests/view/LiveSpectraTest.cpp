// SPDX-License-Identifier: Apache-2.0
// What the view makes of a snapshot: how much data it takes at a given rate, and the spectra and peaks
// it sends the page, on the card's absolute frequency axis as vorn-plot draws it.
#include "LiveSpectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "CaptureAnalysis.h"
#include "ViewMessage.h"

namespace {

using vorn_view::PlanSnapshot;

TEST(LiveSpectra, ASnapshotHoldsWhatTheRateFillsInTime) {
    const struct {
        double rate;
        std::size_t fftSize;
        std::size_t segments;
    } cases[] = {
        {625000.0, 4096, 8},  // 125,000 frames in 0.2 s: vorn-plot's FFT, the most averages
        {100000.0, 4096, 4},  // 20,000 frames
        {25000.0, 4096, 1},   // 5,000 frames
        {1000.0, 128, 1},     // 200 frames: a smaller FFT keeps the pace
        {10.0, 16, 1},        // 2 frames: the smallest FFT, which waits longer
    };
    for (const auto& c : cases) {
        const vorn_view::SnapshotPlan plan = PlanSnapshot(c.rate, 0.2);
        EXPECT_EQ(plan.fftSize, c.fftSize) << c.rate;
        EXPECT_EQ(plan.segments, c.segments) << c.rate;
    }
}

// DDC frames of two channels, each a complex tone at the given bin of the FFT.
std::vector<unsigned char> TwoTones(const vorn_view::SnapshotPlan& plan, const int (&bins)[2],
                                    double amplitude) {
    const double pi = std::acos(-1.0);
    std::vector<std::int16_t> values;
    for (std::size_t n = 0; n < plan.Frames(); ++n) {
        for (const int bin : bins) {
            const double phase = 2.0 * pi * bin * static_cast<double>(n) / static_cast<double>(plan.fftSize);
            values.push_back(static_cast<std::int16_t>(std::lround(amplitude * std::cos(phase))));
            values.push_back(static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase))));
        }
    }
    std::vector<unsigned char> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(LiveSpectra, ThePageIsSentEachChannelsPeakAtTheCardsInput) {
    vornplot::CaptureLayout layout;
    layout.format = vornplot::SampleFormat::Ddc;
    layout.channels = 2;
    layout.sampleRate = 100e6;
    layout.decimation = 40;
    layout.ddcFreq = 20e6;
    const vorn_view::SnapshotPlan plan = PlanSnapshot(layout.OutputRate(), 0.2);
    const int bins[2] = {256, -512};  // +156.25 kHz and -312.5 kHz from the DDC frequency
    const std::vector<unsigned char> bytes = TwoTones(plan, bins, 8000.0);

    const std::vector<vorn_view::ChannelSpectrum> spectra =
        vorn_view::AnalyseSnapshot(bytes.data(), plan, layout);
    vorn_view::RunDescription run;
    run.layout = layout;
    run.recording = "run.dat";
    const nlohmann::json message =
        nlohmann::json::parse(vorn_view::ViewMessage(run, vorn_view::RunProgress{}, spectra, plan, 7));

    const double binWidth = layout.OutputRate() / 4096;
    EXPECT_EQ(message["sequence"], 7);
    EXPECT_EQ(message["axes"]["frequencyLow"], 20e6 - 1.25e6);
    EXPECT_EQ(message["axes"]["frequencyHigh"], 20e6 + 1.25e6);
    EXPECT_EQ(message["axes"]["frequencyUnit"], "MHz");
    ASSERT_EQ(message["spectra"].size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        const nlohmann::json& channel = message["spectra"][c];
        EXPECT_EQ(channel["levels"].size(), 4096u);
        EXPECT_DOUBLE_EQ(channel["firstFrequency"].get<double>(), 20e6 - 1.25e6);
        const double tone = bins[c] * binWidth;
        EXPECT_NEAR(channel["peak"]["absoluteHz"].get<double>(), 20e6 + tone, 1.0) << c;
        EXPECT_NEAR(channel["peak"]["levelDbfs"].get<double>(), 20 * std::log10(8000.0 / 32768), 0.05) << c;
        // As vorn-plot prints and labels it.
        EXPECT_EQ(channel["peak"]["line"], vornplot::FormatPeakLine(c, spectra[c].peak, layout));
        EXPECT_EQ(channel["peak"]["label"], vornplot::FormatPeakLabel(spectra[c].peak, binWidth, layout));
    }
    EXPECT_EQ(message["spectra"][0]["peak"]["label"], "peak 20.15625 MHz (DDC +156.25 kHz), -12.2 dBFS");
}

}  // namespace
