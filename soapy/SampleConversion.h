// SPDX-License-Identifier: Apache-2.0
// The card's DDC frames into the buffers of a SoapySDR stream.
//
// A frame holds one complex sample of each channel the card streams, channels in ascending order,
// each as int16 I then int16 Q (little-endian). A stream keeps some of those channels, in its own
// order, each in a buffer of its own: CS16 (the card's samples as they are, full scale 32768) or
// CF32 (the same divided by 32768).
#ifndef VORN_SOAPY_SAMPLE_CONVERSION_H
#define VORN_SOAPY_SAMPLE_CONVERSION_H

#include <cstddef>
#include <string>
#include <vector>

namespace vorn_soapy {

enum class SampleFormat { kCs16, kCf32 };

constexpr double kFullScale = 32768.0;
// int16 I, int16 Q: the card's DDC format (sim/Settings.cpp), which the command-line tools know too
// (cli/DataFormat.h); copies on purpose, the module being a host.
constexpr std::size_t kCardSampleBytes = 4;
constexpr std::size_t kChannelCount = 4;  // the card's channels

// std::invalid_argument for a format other than "CS16" and "CF32".
SampleFormat ParseSampleFormat(const std::string& name);

// Where a stream's channels lie in the card's frames.
struct FrameLayout {
    std::size_t cardChannels;            // channels in each frame, 1 to kChannelCount
    std::vector<std::size_t> positions;  // per stream buffer, its channel's place in the frame
    std::size_t FrameBytes() const { return cardChannels * kCardSampleBytes; }
};

// Copies frameCount frames out of frames into the stream's buffers, starting at element
// firstElement of each.
void CopyFrames(const unsigned char* frames, std::size_t frameCount, const FrameLayout& layout,
                SampleFormat format, void* const* buffers, std::size_t firstElement);

}  // namespace vorn_soapy

#endif
