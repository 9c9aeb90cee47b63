// SPDX-License-Identifier: Apache-2.0
#include "FrameDecoding.h"

#include <cstdint>
#include <cstring>

namespace vornplot {

void DecodeFrames(const unsigned char* bytes, std::size_t frames, const CaptureLayout& layout,
                  ChannelSamples& samples) {
    constexpr double kFullScale = 32768.0;
    const auto channels = static_cast<std::size_t>(layout.channels);
    const bool complex = layout.format == SampleFormat::Ddc;
    const std::size_t valuesPerSample = complex ? 2 : 1;
    const auto valueAt = [bytes](std::size_t index) {
        std::int16_t value = 0;
        std::memcpy(&value, bytes + index * sizeof value, sizeof value);
        return value / kFullScale;
    };
    samples.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        samples[c].resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t first = (i * channels + c) * valuesPerSample;
            samples[c][i] = {valueAt(first), complex ? valueAt(first + 1) : 0.0};
        }
    }
}

}  // namespace vornplot
