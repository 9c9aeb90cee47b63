// SPDX-License-Identifier: Apache-2.0
#include "DcRemoval.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vorn_soapy {
namespace {

// The mean of count interleaved I/Q pairs.
template <typename Sample>
std::complex<double> MeanOf(const Sample* samples, std::size_t count) {
    // Sums in double to keep precision over long spans. The count must not be 0: the division
    // would give NaN.
    double i = 0;
    double q = 0;
    for (std::size_t n = 0; n < count; ++n) {
        i += static_cast<double>(samples[2 * n]);
        q += static_cast<double>(samples[2 * n + 1]);
    }
    return {i / static_cast<double>(count), q / static_cast<double>(count)};
}

void Subtract(float* samples, std::size_t count, std::complex<double> dc) {
    const auto i = static_cast<float>(dc.real());
    const auto q = static_cast<float>(dc.imag());
    for (std::size_t n = 0; n < count; ++n) {
        samples[2 * n] -= i;
        samples[2 * n + 1] -= q;
    }
}

// Rounds first, then limits, then casts, because converting a float outside the 16-bit range is
// undefined. A sample of 32767 less a DC of -100 gives 32867, which becomes 32767.
std::int16_t Clipped(float value) {
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(value), -32768.0F, 32767.0F));
}

void Subtract(std::int16_t* samples, std::size_t count, std::complex<double> dc) {
    const auto i = static_cast<float>(dc.real());
    const auto q = static_cast<float>(dc.imag());
    for (std::size_t n = 0; n < count; ++n) {
        samples[2 * n] = Clipped(static_cast<float>(samples[2 * n]) - i);
        samples[2 * n + 1] = Clipped(static_cast<float>(samples[2 * n + 1]) - q);
    }
}

// The mean is taken before the subtraction, so the estimate follows the raw signal. With weight
// 0.25 and a steady mean of 8, it goes from 0 to 2, then 3.5.
template <typename Sample>
void Remove(Sample* samples, std::size_t count, double weight, std::complex<double>& estimate) {
    estimate += weight * (MeanOf(samples, count) - estimate);
    Subtract(samples, count, estimate);
}

}  // namespace

void DcRemoval::Reset() { std::fill(estimates_.begin(), estimates_.end(), std::complex<double>()); }

void DcRemoval::Apply(SampleFormat format, void* const* buffers, std::size_t count, double frameRate) {
    // An empty span would put NaN into the estimates, where it would stay until Reset.
    if (count == 0) return;
    // 1000 frames at 100e3 a second are a tenth of the 10000 in the time constant, so the weight
    // is 0.1. The limit of 1 keeps a longer span from carrying the estimate past its mean.
    const double weight = std::min(1.0, static_cast<double>(count) / (kDcTimeConstantSeconds * frameRate));
    // The caller must pass at least as many buffers as there are estimates, in the same order at
    // each call.
    for (std::size_t b = 0; b < estimates_.size(); ++b) {
        if (format == SampleFormat::kCf32) {
            Remove(static_cast<float*>(buffers[b]), count, weight, estimates_[b]);
        } else {
            Remove(static_cast<std::int16_t*>(buffers[b]), count, weight, estimates_[b]);
        }
    }
}

}  // namespace vorn_soapy
