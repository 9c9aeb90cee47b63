// SPDX-License-Identifier: Apache-2.0
// Bursts in the card's test signal, for hosts that trigger on a level: from frame round(T * frameRate)
// on, for kBurstSeconds (round(kBurstSeconds * frameRate) frames, at least one), channel 0's samples are
// those of the plain signal multiplied by kBurstGain and rounded, so that its tone (with its noise)
// reaches full scale: raw samples without clipping, both parts of a DDC I/Q sample alike, the few DDC
// parts that the filter takes a little beyond the plain signal's bound held at full scale. The other channels
// are left as they are, and a card without channel 0 enabled shows no burst. The frame rate is that of the
// delivered frames: the sample rate, or for DDC the output rate after decimation.
//
// The signal table stays a repeating period (SignalSynthesis.h): a block that overlaps a burst is copied
// and the burst drawn into the copy, so runs without bursts keep handing out slices of the table.
// BurstSpans are sorted and disjoint, none empty.
#ifndef RMID_SIM_SIGNALBURSTS_H
#define RMID_SIM_SIGNALBURSTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SignalSynthesis.h"

namespace rmidsim {

constexpr double kBurstSeconds = 0.010;
// Full scale over the plain signal's largest value, the tone's amplitude plus the noise's.
constexpr double kBurstGain = 32767.0 / (kToneAmplitude + kNoiseAmplitude);

// Frames [first, end) of a stream, counted from its first frame.
struct BurstSpan {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};

// The frames of bursts at `seconds` after the first frame (each >= 0 and finite), at `frameRate` frames
// per second; overlapping or touching bursts are one span. A burst beyond 2^62 frames never comes and
// has no span.
std::vector<BurstSpan> BurstSpans(const std::vector<double>& seconds, double frameRate);

class BlockBursts {
public:
    BlockBursts() = default;
    // `spans` from BurstSpans; frames of `frameSamples` int16 samples, the first `burstSamples` of them
    // (channel 0's: 1 raw, 2 for DDC, 0 when channel 0 is not enabled) drawn up in a burst.
    BlockBursts(std::vector<BurstSpan> spans, std::size_t frameSamples, std::size_t burstSamples);

    // Whether any frame is in a burst.
    bool Any() const { return !spans_.empty(); }
    // Whether frames [first, first + frames) overlap a burst.
    bool Touches(std::uint64_t first, std::uint64_t frames) const;
    // Copies `frames` frames of the plain signal from `plain`, stream frames from `first` on, into
    // `out`, the bursts among them drawn.
    void Draw(std::uint64_t first, std::uint64_t frames, const std::int16_t* plain, std::int16_t* out) const;

private:
    std::vector<BurstSpan> spans_;
    std::size_t frameSamples_ = 0;
    std::size_t burstSamples_ = 0;
};

}  // namespace rmidsim

#endif
