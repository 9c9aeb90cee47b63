#include "CaptureLayout.h"

#include <cmath>

#include "DataFormat.h"

namespace vornplot {

double CaptureLayout::outputRate() const {
    return format == SampleFormat::Ddc ? sampleRate / decimation : sampleRate;
}

double CaptureLayout::absoluteOffset() const { return format == SampleFormat::Ddc ? ddcFreq : 0.0; }

int CaptureLayout::valuesPerSample() const { return vorn_cli::ValuesPerSample(format == SampleFormat::Ddc); }

std::size_t CaptureLayout::frameBytes() const {
    return static_cast<std::size_t>(channels) *
           static_cast<std::size_t>(vorn_cli::BytesPerSample(format == SampleFormat::Ddc));
}

std::string CaptureLayout::problem() const {
    if (channels < 1 || channels > kMaxChannels) {
        return "the channel count must be from 1 to " + std::to_string(kMaxChannels);
    }
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return "the sample rate must be a positive number";
    if (format == SampleFormat::Ddc && decimation < 1)
        return "DDC data need a decimation factor of at least 1";
    if (format == SampleFormat::Raw && decimation != 0) return "raw data are not decimated (factor 0)";
    return "";
}

}  // namespace vornplot
