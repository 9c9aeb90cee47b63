// SPDX-License-Identifier: Apache-2.0
#include "CaptureAnalysis.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

#include "AxisLabels.h"
#include "DataFile.h"
#include "Fft.h"

namespace vornplot {
namespace {

// 5000 gives 4096; 0 gives 1, so the result can always be divided by.
std::size_t LargestPowerOfTwoAtMost(std::uint64_t n) {
    std::size_t power = 1;
    while (power * 2 <= n) power *= 2;
    return power;
}

// Decimals that show a frequency to a tenth of a bin in the given unit.
int FrequencyDecimals(double binWidth, const UnitScale& unit) {
    const double resolution = binWidth / 10.0 / unit.divisor;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(resolution))), 0, 6);
}

}  // namespace

// Reads the file twice over: once from the start for the waveforms, then in segments spread over
// its length for the averaged spectra. On failure the analysis may be partly filled, so it counts
// only when true is returned.
bool AnalyseCapture(const std::string& path, const CaptureLayout& layout, const AnalysisOptions& options,
                    CaptureAnalysis& analysis, std::string& error) {
    if (!IsPowerOfTwo(options.fftSize) || options.fftSize < kMinFftSize || options.fftSize > kMaxFftSize) {
        error = "the FFT size must be a power of two from " + std::to_string(kMinFftSize) + " to " +
                std::to_string(kMaxFftSize);
        return false;
    }
    const std::unique_ptr<DataFile> opened = DataFile::Open(path, layout, error);
    if (!opened) return false;
    DataFile& file = *opened;
    // Clears what an earlier call left in the caller's object.
    analysis = CaptureAnalysis{};
    analysis.path = path;
    analysis.layout = layout;
    analysis.frames = file.FrameCount();
    analysis.trailingBytes = file.TrailingBytes();
    if (file.TrailingBytes() != 0 && !options.partialFrameAccepted) {
        // The file size is put together again from its parts: 10 frames of 4 bytes and 2 trailing
        // bytes make 42.
        const std::uint64_t bytes = file.FrameCount() * layout.FrameBytes() + file.TrailingBytes();
        error =
            path + " holds " + std::to_string(bytes) + " bytes, not a whole number of " +
            std::to_string(layout.FrameBytes()) + "-byte frames of " + std::to_string(layout.channels) +
            (layout.format == SampleFormat::Ddc ? " I/Q" : " raw") +
            " channels: the file has another layout (check --channels and --format; --force plots it anyway)";
        return false;
    }
    // A short file gets a shorter FFT instead of an error: 3000 frames with a size of 4096 asked
    // for use 2048. Readers of the result must therefore take fftSize from the analysis, not from
    // the options.
    analysis.fftSize = std::min<std::size_t>(options.fftSize, LargestPowerOfTwoAtMost(file.FrameCount()));
    if (file.FrameCount() < kMinFftSize) {
        error = path + " holds " + std::to_string(file.FrameCount()) +
                " samples per channel, fewer than the " + std::to_string(kMinFftSize) + " a spectrum needs";
        return false;
    }

    const auto channels = static_cast<std::size_t>(layout.channels);
    ChannelSamples samples;
    const std::size_t shown =
        static_cast<std::size_t>(std::min<std::uint64_t>(options.waveformSamples, analysis.frames));
    if (!file.Read(0, shown, samples, error)) return false;
    analysis.channels.resize(channels);
    // Copied, because the same buffer is filled again for each segment below.
    for (std::size_t c = 0; c < channels; ++c) analysis.channels[c].waveform = samples[c];

    // Counts whole segments that don't overlap; frames after the last one are left out of the
    // spectrum.
    const std::uint64_t available = analysis.frames / analysis.fftSize;
    // At least one segment is used even if maxAverages is 0, so each averager has data before
    // Result is called.
    const std::uint64_t used =
        std::min<std::uint64_t>(available, std::max<std::size_t>(options.maxAverages, 1));
    std::vector<SpectrumAverager> averagers(
        channels, SpectrumAverager(analysis.fftSize, layout.format == SampleFormat::Ddc));
    for (std::uint64_t i = 0; i < used; ++i) {
        // Spreads the segments evenly over the file: with 1000 available and 256 used, they are 0,
        // 3, 7 and so on up to 996. When all are used, this is simply i.
        const std::uint64_t segment = i * available / used;
        if (!file.Read(segment * analysis.fftSize, analysis.fftSize, samples, error)) return false;
        for (std::size_t c = 0; c < channels; ++c) averagers[c].Add(samples[c]);
    }
    analysis.averages = static_cast<std::size_t>(used);
    for (std::size_t c = 0; c < channels; ++c) {
        // The rate after decimation sets the frequency scale, as that is the rate of the samples
        // in the file.
        analysis.channels[c].spectrum = averagers[c].Result(layout.OutputRate());
        analysis.channels[c].peak = FindPeak(analysis.channels[c].spectrum);
    }
    return true;
}

std::string FormatPeakLine(std::size_t channel, const Peak& peak, const CaptureLayout& layout) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << std::fixed << "peak channel=" << channel << " frequency_hz=" << std::setprecision(1)
         << peak.frequency << " level_dbfs=" << std::setprecision(2) << peak.level
         << " absolute_hz=" << std::setprecision(1) << layout.AbsoluteOffset() + peak.frequency;
    return line.str();
}

std::string FormatPeakLabel(const Peak& peak, double binWidth, const CaptureLayout& layout) {
    const auto frequencyText = [binWidth](double frequency, bool sign) {
        const UnitScale unit = ChooseUnit(frequency, "Hz");
        const std::string digits = FormatNumber(frequency / unit.divisor, FrequencyDecimals(binWidth, unit));
        return (sign && frequency >= 0.0 ? "+" : "") + digits + " " + unit.symbol;
    };
    std::string label = "peak " + frequencyText(layout.AbsoluteOffset() + peak.frequency, false);
    if (layout.format == SampleFormat::Ddc) label += " (DDC " + frequencyText(peak.frequency, true) + ")";
    return label + ", " + FormatNumber(peak.level, 1) + " dBFS";
}

}  // namespace vornplot
