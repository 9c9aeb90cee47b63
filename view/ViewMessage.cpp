// SPDX-License-Identifier: Apache-2.0
#include "ViewMessage.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "AxisLabels.h"
#include "CaptureAnalysis.h"

namespace vorn_view {
namespace {

using nlohmann::json;

constexpr int kTickCount = 8;
// The level axis of every panel and the waterfall's colour scale, in dBFS: 16-bit data reach from
// full scale down to about -140 dBFS per bin.
constexpr double kLevelTop = 0.0;
constexpr double kLevelBottom = -140.0;

// Levels to a hundredth of a dB keep the message short and the peak's place exact.
double Hundredths(double value) { return std::round(value * 100.0) / 100.0; }

// Ticks as vorn-plot's axes place and label them, in the axis's unit.
json Ticks(double low, double high, double divisor) {
    json ticks = json::array();
    const std::vector<double> values = vornplot::NiceTicks(low, high, kTickCount);
    const int decimals = values.size() > 1 ? vornplot::StepDecimals((values[1] - values[0]) / divisor) : 3;
    for (const double value : values)
        ticks.push_back({value, vornplot::FormatNumber(value / divisor, decimals)});
    return ticks;
}

json Axes(const vornplot::CaptureLayout& layout) {
    // The card's input: for DDC data the DDC frequency plus the frequencies in the data.
    const double rate = layout.OutputRate();
    const double offset = layout.AbsoluteOffset();
    const double low = offset + (layout.format == vornplot::SampleFormat::Ddc ? -rate / 2 : 0.0);
    const double high = offset + rate / 2;
    const vornplot::UnitScale unit = vornplot::ChooseUnit(std::max(std::fabs(low), std::fabs(high)), "Hz");
    return {{"frequencyLow", low},
            {"frequencyHigh", high},
            {"frequencyUnit", unit.symbol},
            {"frequencyTicks", Ticks(low, high, unit.divisor)},
            {"levelTop", kLevelTop},
            {"levelBottom", kLevelBottom},
            {"levelTicks", Ticks(kLevelBottom, kLevelTop, 1.0)}};
}

}  // namespace

std::string ViewMessage(const RunDescription& run, const RunProgress& progress,
                        const std::vector<ChannelSpectrum>& spectra, const SnapshotPlan& plan,
                        std::uint64_t sequence) {
    const vornplot::CaptureLayout& layout = run.layout;
    json message = {
        {"sequence", sequence},
        {"recording", run.recording},
        {"settings", run.settings},
        {"channels", layout.channels},
        {"ddc", layout.format == vornplot::SampleFormat::Ddc},
        {"axes", Axes(layout)},
        {"progress",
         {{"elapsedSeconds", progress.elapsedSeconds},
          {"bytes", progress.bytes},
          {"expectedBytes", run.expectedBytes},
          {"durationSeconds", run.durationSeconds},
          {"bytesPerSecond", progress.elapsedSeconds > 0.0
                                 ? static_cast<double>(progress.bytes) / progress.elapsedSeconds
                                 : 0.0},
          {"expectedBytesPerSecond", run.bytesPerSecond},
          {"blocks", progress.blocks},
          {"droppedBlocks", progress.droppedBlocks},
          {"missingBlocks", progress.missingBlocks},
          {"ended", progress.ended}}},
        {"fftSize", plan.fftSize},
        {"averages", plan.segments},
    };
    json channels = json::array();
    for (std::size_t c = 0; c < spectra.size(); ++c) {
        const ChannelSpectrum& channel = spectra[c];
        json levels = json::array();
        for (const double level : channel.spectrum.levels) levels.push_back(Hundredths(level));
        const vornplot::Peak& peak = channel.peak;
        channels.push_back({
            {"channel", c},
            {"firstFrequency", layout.AbsoluteOffset() + channel.spectrum.frequencies.front()},
            {"binWidth", channel.spectrum.binWidth},
            {"levels", std::move(levels)},
            {"peak",
             {{"frequencyHz", peak.frequency},
              {"levelDbfs", peak.level},
              {"absoluteHz", layout.AbsoluteOffset() + peak.frequency},
              {"label", vornplot::FormatPeakLabel(peak, channel.spectrum.binWidth, layout)},
              {"line", vornplot::FormatPeakLine(c, peak, layout)}}},
        });
    }
    message["spectra"] = std::move(channels);
    // The file's name is the system's bytes, which need not be UTF-8: what is not is replaced (U+FFFD),
    // so that the message is always valid text.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vorn_view
