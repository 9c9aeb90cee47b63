// SPDX-License-Identifier: Apache-2.0
#include "SampleConversion.h"

#include <SoapySDR/Formats.hpp>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vorn_soapy {
namespace {

using Byte = unsigned char;

// One card sample (int16 I, int16 Q) as an element of each format. Written as byte copies of single
// values, which compilers turn into loads and stores and vectorise across a loop.
struct Cs16Element {
    static constexpr std::size_t kBytes = 4;
    static void Put(const Byte* in, Byte* out) { std::memcpy(out, in, kCardSampleBytes); }
};

struct Cf32Element {
    static constexpr std::size_t kBytes = 8;
    static void Put(const Byte* in, Byte* out) {
        constexpr float kScale = static_cast<float>(1.0 / kFullScale);
        std::int16_t i = 0;
        std::int16_t q = 0;
        std::memcpy(&i, in, sizeof i);
        std::memcpy(&q, in + sizeof i, sizeof q);
        const float scaledI = static_cast<float>(i) * kScale;
        const float scaledQ = static_cast<float>(q) * kScale;
        std::memcpy(out, &scaledI, sizeof scaledI);
        std::memcpy(out + sizeof scaledI, &scaledQ, sizeof scaledQ);
    }
};

// Every channel of count frames into an output of its own (outputs[p] for the channel at place p),
// in one pass over the frames. For 1, 2 and 4 channels per frame (all the plug-in streams) the
// outputs are named restrict pointers, so that the loop vectorises.
template <typename Element>
void Split1(const Byte* __restrict in, std::size_t count, Byte* __restrict a) {
    for (std::size_t n = 0; n < count; ++n) Element::Put(in + n * kCardSampleBytes, a + n * Element::kBytes);
}

template <typename Element>
void Split2(const Byte* __restrict in, std::size_t count, Byte* __restrict a, Byte* __restrict b) {
    constexpr std::size_t kFrame = 2 * kCardSampleBytes;
    for (std::size_t n = 0; n < count; ++n) {
        Element::Put(in + n * kFrame, a + n * Element::kBytes);
        Element::Put(in + n * kFrame + kCardSampleBytes, b + n * Element::kBytes);
    }
}

template <typename Element>
void Split4(const Byte* __restrict in, std::size_t count, Byte* __restrict a, Byte* __restrict b,
            Byte* __restrict c, Byte* __restrict d) {
    constexpr std::size_t kFrame = 4 * kCardSampleBytes;
    for (std::size_t n = 0; n < count; ++n) {
        Element::Put(in + n * kFrame, a + n * Element::kBytes);
        Element::Put(in + n * kFrame + kCardSampleBytes, b + n * Element::kBytes);
        Element::Put(in + n * kFrame + 2 * kCardSampleBytes, c + n * Element::kBytes);
        Element::Put(in + n * kFrame + 3 * kCardSampleBytes, d + n * Element::kBytes);
    }
}

template <typename Element>
void SplitAny(const Byte* in, std::size_t count, std::size_t channels, Byte* const* outputs) {
    for (std::size_t n = 0; n < count; ++n)
        for (std::size_t p = 0; p < channels; ++p)
            Element::Put(in + (n * channels + p) * kCardSampleBytes, outputs[p] + n * Element::kBytes);
}

// Frames per pass: the places no stream buffer takes go to scratch rows of this length.
constexpr std::size_t kChunkFrames = 1024;

template <typename Element>
void CopyFramesAs(const Byte* frames, std::size_t frameCount, const FrameLayout& layout, void* const* buffers,
                  std::size_t firstElement) {
    const std::size_t channels = layout.cardChannels;
    Byte scratch[kChannelCount][kChunkFrames * Element::kBytes];
    for (std::size_t done = 0; done < frameCount; done += kChunkFrames) {
        const std::size_t count = frameCount - done < kChunkFrames ? frameCount - done : kChunkFrames;
        Byte* outputs[kChannelCount];
        for (std::size_t p = 0; p < channels; ++p) outputs[p] = scratch[p];
        for (std::size_t k = 0; k < layout.positions.size(); ++k)
            outputs[layout.positions[k]] =
                static_cast<Byte*>(buffers[k]) + (firstElement + done) * Element::kBytes;
        const Byte* in = frames + done * layout.FrameBytes();
        switch (channels) {
            case 1:
                Split1<Element>(in, count, outputs[0]);
                break;
            case 2:
                Split2<Element>(in, count, outputs[0], outputs[1]);
                break;
            case 4:
                Split4<Element>(in, count, outputs[0], outputs[1], outputs[2], outputs[3]);
                break;
            default:
                SplitAny<Element>(in, count, channels, outputs);
                break;
        }
    }
}

}  // namespace

SampleFormat ParseSampleFormat(const std::string& name) {
    if (name == SOAPY_SDR_CS16) return SampleFormat::kCs16;
    if (name == SOAPY_SDR_CF32) return SampleFormat::kCf32;
    throw std::invalid_argument("vorn: stream format \"" + name +
                                "\" is not offered; use CS16 (native) or CF32");
}

void CopyFrames(const unsigned char* frames, std::size_t frameCount, const FrameLayout& layout,
                SampleFormat format, void* const* buffers, std::size_t firstElement) {
    if (format == SampleFormat::kCs16) {
        CopyFramesAs<Cs16Element>(frames, frameCount, layout, buffers, firstElement);
    } else {
        CopyFramesAs<Cf32Element>(frames, frameCount, layout, buffers, firstElement);
    }
}

}  // namespace vorn_soapy
