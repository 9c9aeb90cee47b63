// SPDX-License-Identifier: Apache-2.0
#include "CaptureLayout.h"

#include <cmath>

#include "DataFormat.h"

namespace vornplot {

// Derives rates, offsets and frame sizes from the stored settings and checks that those settings
// fit together. The derived values test nothing themselves: OutputRate divides by decimation for
// DDC data and FrameBytes multiplies by the channel count, so Check has to pass before their
// results mean anything.
double CaptureLayout::OutputRate() const {
    return format == SampleFormat::Ddc ? sampleRate / decimation : sampleRate;
}

double CaptureLayout::AbsoluteOffset() const { return format == SampleFormat::Ddc ? ddcFreq : 0.0; }

std::size_t CaptureLayout::FrameBytes() const {
    return static_cast<std::size_t>(channels) *
           static_cast<std::size_t>(vorn_cli::BytesPerSample(format == SampleFormat::Ddc));
}

bool CaptureLayout::Check(std::string& error) const {
    if (channels < 1 || channels > kMaxChannels) {
        error = "the channel count must be from 1 to " + std::to_string(kMaxChannels);
    } else if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        // The negated comparison also catches NaN, for which sampleRate > 0.0 is false; isfinite
        // then refuses infinity.
        error = "the sample rate must be a positive number";
    } else if (format == SampleFormat::Ddc && decimation < 1) {
        error = "DDC data need a decimation factor of at least 1";
    } else if (format == SampleFormat::Raw && decimation != 0) {
        error = "raw data are not decimated (factor 0)";
    } else {
        return true;
    }
    return false;
}

}  // namespace vornplot
