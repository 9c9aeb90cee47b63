// SPDX-License-Identifier: Apache-2.0
#include "Fft.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace vornplot {

// Computes radix-2 transforms from tables built once per size. The constructor fills the twiddle
// factors and bit-reversed indices; Transform only reads them, so one object serves many segments.
bool IsPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

Fft::Fft(std::size_t size) : size_(size), twiddles_(size / 2), bitReversed_(size) {
    if (!IsPowerOfTwo(size)) throw std::invalid_argument("FFT size must be a power of two");
    const double pi = std::acos(-1.0);
    for (std::size_t k = 0; k < size / 2; ++k) {
        twiddles_[k] = std::polar(1.0, -2.0 * pi * static_cast<double>(k) / static_cast<double>(size));
    }
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < size) ++bits;
    for (std::size_t i = 0; i < size; ++i) {
        std::size_t reversed = 0;
        // Bit b moves to bits - 1 - b: for size 8, index 1 (001) becomes 4 (100).
        for (std::size_t b = 0; b < bits; ++b) reversed |= ((i >> b) & 1U) << (bits - 1 - b);
        bitReversed_[i] = reversed;
    }
}

void Fft::Transform(std::vector<std::complex<double>>& data) const {
    if (data.size() != size_) throw std::invalid_argument("FFT input has the wrong length");
    for (std::size_t i = 0; i < size_; ++i) {
        // Swapping only from the smaller index exchanges each pair once; a second swap would undo
        // the first.
        if (i < bitReversed_[i]) std::swap(data[i], data[bitReversed_[i]]);
    }
    for (std::size_t length = 2; length <= size_; length *= 2) {
        const std::size_t half = length / 2;
        const std::size_t stride = size_ / length;
        for (std::size_t start = 0; start < size_; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> odd = twiddles_[k * stride] * data[start + k + half];
                // The difference is stored first, while data[start + k] still holds its old value.
                data[start + k + half] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}

}  // namespace vornplot
