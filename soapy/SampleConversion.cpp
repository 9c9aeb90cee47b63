// SPDX-License-Identifier: Apache-2.0
#include "SampleConversion.h"

#include <SoapySDR/Formats.hpp>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vorn_soapy {
namespace {

// Frames per pass: a pass over all buffers stays in the cache while the next buffer reads it.
constexpr std::size_t kChunkFrames = 2048;

template <std::size_t kChannels>
void CopyCs16(const unsigned char* frames, std::size_t count, std::size_t channels, std::size_t position,
              unsigned char* out) {
    const std::size_t stride = (kChannels != 0 ? kChannels : channels) * kCardSampleBytes;
    const unsigned char* in = frames + position * kCardSampleBytes;
    if (stride == kCardSampleBytes) {
        std::memcpy(out, in, count * kCardSampleBytes);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + i * kCardSampleBytes, in + i * stride, kCardSampleBytes);
}

template <std::size_t kChannels>
void CopyCf32(const unsigned char* frames, std::size_t count, std::size_t channels, std::size_t position,
              unsigned char* out) {
    const std::size_t stride = (kChannels != 0 ? kChannels : channels) * kCardSampleBytes;
    const unsigned char* in = frames + position * kCardSampleBytes;
    auto* samples = reinterpret_cast<float*>(out);
    constexpr float kScale = static_cast<float>(1.0 / kFullScale);
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t iq[2];
        std::memcpy(iq, in + i * stride, sizeof iq);
        samples[2 * i] = static_cast<float>(iq[0]) * kScale;
        samples[2 * i + 1] = static_cast<float>(iq[1]) * kScale;
    }
}

using ChannelCopy = void (*)(const unsigned char*, std::size_t, std::size_t, std::size_t, unsigned char*);


ChannelCopy SelectCopy(SampleFormat format, std::size_t channels) {
    const bool cs16 = format == SampleFormat::kCs16;
    switch (channels) {
        case 1:
            return cs16 ? CopyCs16<1> : CopyCf32<1>;
        case 2:
            return cs16 ? CopyCs16<2> : CopyCf32<2>;
        case 4:
            return cs16 ? CopyCs16<4> : CopyCf32<4>;
        default:
            return cs16 ? CopyCs16<0> : CopyCf32<0>;
    }
}

}  // namespace

SampleFormat ParseSampleFormat(const std::string& name) {
    if (name == SOAPY_SDR_CS16) return SampleFormat::kCs16;
    if (name == SOAPY_SDR_CF32) return SampleFormat::kCf32;
    throw std::invalid_argument("vorn: stream format \"" + name + "\" is not offered; use CS16 (native) or CF32");
}

std::size_t ElementBytes(SampleFormat format) { return format == SampleFormat::kCs16 ? 4 : 8; }

void CopyFrames(const unsigned char* frames, std::size_t frameCount, const FrameLayout& layout,
                SampleFormat format, void* const* buffers, std::size_t firstElement) {
    const ChannelCopy copy = SelectCopy(format, layout.cardChannels);
    const std::size_t elementBytes = ElementBytes(format);
    for (std::size_t done = 0; done < frameCount; done += kChunkFrames) {
        const std::size_t count = frameCount - done < kChunkFrames ? frameCount - done : kChunkFrames;
        const unsigned char* chunk = frames + done * layout.FrameBytes();
        for (std::size_t k = 0; k < layout.positions.size(); ++k) {
            auto* out = static_cast<unsigned char*>(buffers[k]) + (firstElement + done) * elementBytes;
            copy(chunk, count, layout.cardChannels, layout.positions[k], out);
        }
    }
}

}  // namespace vorn_soapy
