// SPDX-License-Identifier: Apache-2.0
// Automatic DC removal in a stream's buffers, the card having none of its own: each buffer's mean,
// estimated over about kDcTimeConstantSeconds of the stream, is subtracted from its samples.
//
// The estimate follows the mean of each span read, weighted by the span's share of the time constant
// (a span as long as it or longer replaces it), and starts at 0 with each acquisition: the DC a card
// has depends on its settings. CS16 samples are rounded and kept within full scale. What it removes is
// the signal at the DDC frequency itself, as any DC removal does; it is off until a client turns it on.
// Pure code, on the reader's thread.
#ifndef VORN_SOAPY_DC_REMOVAL_H
#define VORN_SOAPY_DC_REMOVAL_H

#include <complex>
#include <cstddef>
#include <vector>

#include "SampleConversion.h"

namespace vorn_soapy {

constexpr double kDcTimeConstantSeconds = 0.1;

class DcRemoval {
public:
    explicit DcRemoval(std::size_t buffers) : estimates_(buffers) {}

    // The estimates back to 0.
    void Reset();
    // Elements 0 to count-1 of each buffer, `frameRate` elements a second.
    void Apply(SampleFormat format, void* const* buffers, std::size_t count, double frameRate);

private:
    std::vector<std::complex<double>> estimates_;
};

}  // namespace vorn_soapy

#endif
