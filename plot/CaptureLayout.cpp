/*
 * Turns a capture's format and rates into derived figures; problem() should pass before
 * outputRate(), which divides by the decimation unchecked.
 */
#include "CaptureLayout.h"

#include <cmath>

namespace vornplot {

double CaptureLayout::outputRate() const {
    // The card's rate is kept undivided: 250e6 at decimation 4 gives 62.5e6.
    return format == SampleFormat::Ddc ? sampleRate / decimation : sampleRate;
}

double CaptureLayout::absoluteOffset() const { return format == SampleFormat::Ddc ? ddcFreq : 0.0; }

// The card's format (sim/Settings.cpp), copied on purpose; tool/AcquisitionPlan.cpp has it too,
// to share later.
int CaptureLayout::valuesPerSample() const { return format == SampleFormat::Ddc ? 2 : 1; }

// Two DDC channels with 2-byte shorts take 2 * 2 * 2 = 8 bytes.
std::size_t CaptureLayout::frameBytes() const {
    return static_cast<std::size_t>(channels) * static_cast<std::size_t>(valuesPerSample()) * sizeof(short);
}

std::string CaptureLayout::problem() const {
    if (channels < 1 || channels > kMaxChannels) {
        return "the channel count must be from 1 to " + std::to_string(kMaxChannels);
    }
    // The negated comparison also rejects NaN; isfinite then stops infinity.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return "the sample rate must be a positive number";
    if (format == SampleFormat::Ddc && decimation < 1)
        return "DDC data need a decimation factor of at least 1";
    if (format == SampleFormat::Raw && decimation != 0) return "raw data are not decimated (factor 0)";
    return "";
}

}  // namespace vornplot
