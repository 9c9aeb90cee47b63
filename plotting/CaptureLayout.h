// SPDX-License-Identifier: Apache-2.0
// How the samples of a data file are laid out, and the acquisition settings that produced them.
#ifndef VORNPLOT_CAPTURE_LAYOUT_H
#define VORNPLOT_CAPTURE_LAYOUT_H

#include <cstddef>
#include <string>

namespace vornplot {

// A channel mask has 32 bits.
constexpr int kMaxChannels = 32;

enum class SampleFormat {
    Raw,  // real 16-bit samples, channels interleaved
    Ddc   // complex 16-bit I then Q per channel, channels interleaved
};

struct CaptureLayout {
    SampleFormat format = SampleFormat::Raw;
    int channels = 1;
    double sampleRate = 0.0;    // the card's sample clock in Hz
    int decimation = 0;         // DDC decimation factor; 0 for raw data
    double ddcFreq = 0.0;       // DDC mixing frequency in Hz: DDC data show frequencies relative to it
    double askedSeconds = 0.0;  // capture length asked for, for the caption; 0 when unknown or until stopped

    // Rate of the samples in the file, per channel.
    double OutputRate() const;
    // What the frequencies of the file's spectrum are relative to: the DDC frequency for DDC data, so
    // that a component at f in the spectrum came in at AbsoluteOffset() + f.
    double AbsoluteOffset() const;
    // Bytes of one frame: one sample of every channel.
    std::size_t FrameBytes() const;
    // Whether the layout can describe a file; false with what is wrong with it in error.
    bool Check(std::string& error) const;
};

}  // namespace vornplot

#endif
