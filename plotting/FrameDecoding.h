// SPDX-License-Identifier: Apache-2.0
// Frames of 16-bit samples, as they lie in a data file, as normalised complex samples per channel.
#ifndef VORNPLOT_FRAME_DECODING_H
#define VORNPLOT_FRAME_DECODING_H

#include <complex>
#include <cstddef>
#include <vector>

#include "CaptureLayout.h"

namespace vornplot {

// One vector per channel; raw samples have a zero imaginary part. Full scale is 1.0.
using ChannelSamples = std::vector<std::vector<std::complex<double>>>;

// Decodes `frames` whole frames of the layout from bytes (16-bit values in the machine's byte order, as
// the card delivers them; no alignment needed) into samples, resized to the channels and frames.
void DecodeFrames(const unsigned char* bytes, std::size_t frames, const CaptureLayout& layout,
                  ChannelSamples& samples);

}  // namespace vornplot

#endif
