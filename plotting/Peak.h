// SPDX-License-Identifier: Apache-2.0
// The strongest component of a spectrum.
#ifndef VORNPLOT_PEAK_H
#define VORNPLOT_PEAK_H

#include "Spectrum.h"

namespace vornplot {

struct Peak {
    double frequency = 0.0;  // Hz
    double level = 0.0;      // dBFS
};

// The highest bin, refined from its neighbours with the shape of the Hann window's main lobe, which
// recovers a lone tone between two bins in frequency and level. At the ends of the spectrum, the bin itself.
Peak FindPeak(const Spectrum& spectrum);

}  // namespace vornplot

#endif
