// SPDX-License-Identifier: Apache-2.0
// The card's test signal, synthesised once per acquisition. Every channel carries a tone plus seeded
// noise; all frequencies sit on the grid frameRate / periodFrames, so the delivered stream repeats
// exactly every periodFrames frames and each block is a slice of one precomputed buffer.
//
// Tone of channel c (0-based), as delivered: nominal frequency (c + 1) / 16 of the delivered frame rate,
// moved to the nearest grid point:  bin_c = round(periodFrames * (c + 1) / 16).
//   Raw:  periodFrames = 65536, so the tone is exactly sampleRate * (c + 1) / 16.
//   DDC:  the card samples a real tone at mixer + bin_c * sampleRate / inputPeriod, mixes it down by
//         the mixer frequency (ddcFreq moved to the grid sampleRate / inputPeriod), low-pass filters
//         it and decimates by ddcFactor; the tone therefore appears at f - ddcFreq = bin_c * frameRate /
//         periodFrames, a positive frequency. periodFrames = clamp(2^20 / ddcFactor, 1024, 65536) and
//         inputPeriod = periodFrames * ddcFactor.
#ifndef RMID_SIM_SIGNALSYNTHESIS_H
#define RMID_SIM_SIGNALSYNTHESIS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Settings.h"
#include "SignalMemory.h"

namespace rmidsim {

// Every channel's tone has this amplitude, its noise is uniform within +-kNoiseAmplitude.
constexpr double kToneAmplitude = 8000.0;
constexpr double kNoiseAmplitude = 200.0;

struct SignalPeriod {
    std::size_t periodFrames = 0;
    std::size_t frameBytes = 0;
    // periodFrames + extraFrames frames; frame i + periodFrames repeats frame i.
    SignalTable samples;

    // The bytes of the stream from frame `frame` on; contiguous for up to extraFrames frames.
    const unsigned char* At(std::uint64_t frame) const {
        return reinterpret_cast<const unsigned char*>(samples.Samples()) +
               (frame % periodFrames) * frameBytes;
    }
};

// Tone bin of a channel in a period of `periodFrames` frames.
std::size_t ToneBin(int channel, std::size_t periodFrames);

// Synthesises one period of the stream and extends it by `extraFrames` so that any slice of up to
// extraFrames frames is contiguous.
SignalPeriod SynthesiseSignal(const AcquisitionSettings& settings, std::size_t extraFrames);

}  // namespace rmidsim

#endif
