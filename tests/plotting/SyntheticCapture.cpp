// SPDX-License-Identifier: Apache-2.0
#include "SyntheticCapture.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>

// Makes tones of known frequency and amplitude and stores them as 16-bit capture files.
// WriteCapture calls ToneSamples once per channel and then interleaves the channels frame by
// frame.
std::vector<std::complex<double>> ToneSamples(const Tone& tone, double rate, std::size_t n, bool complex) {
    const double pi = std::acos(-1.0);
    std::vector<std::complex<double>> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The phase comes from the index and is not summed up step by step, so rounding errors do
        // not accumulate.
        const double phase = 2.0 * pi * tone.frequency * static_cast<double>(i) / rate;
        samples[i] = complex ? std::polar(tone.amplitude, phase)
                             : std::complex<double>(tone.amplitude * std::cos(phase));
    }
    return samples;
}

// The number of tones decides how many channels are written, so it must equal the channel count of
// the layout used to read the file.
void WriteCapture(const std::string& path, const vornplot::CaptureLayout& layout,
                  const std::vector<Tone>& tones, std::size_t frames) {
    const bool complex = layout.format == vornplot::SampleFormat::Ddc;
    std::vector<std::vector<std::complex<double>>> channels;
    for (const Tone& tone : tones)
        channels.push_back(ToneSamples(tone, layout.OutputRate(), frames, complex));
    // Full scale 1.0 becomes 32767, the largest 16-bit value, where a factor of 32768 would
    // overflow. Amplitudes must not exceed 1.0.
    const auto quantise = [](double value) {
        return static_cast<std::int16_t>(std::lround(value * 32767.0));
    };
    std::vector<std::int16_t> values;
    for (std::size_t i = 0; i < frames; ++i) {
        // Two DDC channels give the order I0 Q0 I1 Q1 in each frame, while raw channels give one
        // value each.
        for (const auto& channel : channels) {
            values.push_back(quantise(channel[i].real()));
            if (complex) values.push_back(quantise(channel[i].imag()));
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 2));
    if (!out) throw std::runtime_error("cannot write " + path);
}
