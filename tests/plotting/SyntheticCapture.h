// SPDX-License-Identifier: Apache-2.0
// Data files with known tones, written the way the card lays out its samples.
#ifndef VORNPLOT_TESTS_SYNTHETIC_CAPTURE_H
#define VORNPLOT_TESTS_SYNTHETIC_CAPTURE_H

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "CaptureLayout.h"

struct Tone {
    double frequency;  // Hz; negative frequencies only make sense for DDC data
    double amplitude;  // of full scale
};

// n samples of a tone at the given rate: a cosine (real) or a complex exponential (complex).
std::vector<std::complex<double>> ToneSamples(const Tone& tone, double rate, std::size_t n, bool complex);

// Writes frames samples of one tone per channel, 16-bit, in the layout's format.
void WriteCapture(const std::string& path, const vornplot::CaptureLayout& layout,
                  const std::vector<Tone>& tones, std::size_t frames);

#endif
