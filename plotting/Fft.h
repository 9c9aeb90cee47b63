// SPDX-License-Identifier: Apache-2.0
// In-place radix-2 fast Fourier transform of a fixed power-of-two size.
#ifndef VORNPLOT_FFT_H
#define VORNPLOT_FFT_H

#include <complex>
#include <cstddef>
#include <vector>

namespace vornplot {

bool IsPowerOfTwo(std::size_t n);

class Fft {
public:
    // size must be a power of two (std::invalid_argument otherwise).
    explicit Fft(std::size_t size);

    std::size_t Size() const { return size_; }

    // Forward transform, X[k] = sum x[n] exp(-2 pi i k n / N); data must hold Size() values.
    void Transform(std::vector<std::complex<double>>& data) const;

private:
    std::size_t size_;
    std::vector<std::complex<double>> twiddles_;  // exp(-2 pi i k / N) for k < N/2
    std::vector<std::size_t> bitReversed_;
};

}  // namespace vornplot

#endif
