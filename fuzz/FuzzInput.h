// SPDX-License-Identifier: Apache-2.0
// Turns a fuzzer's bytes into typed values. Each number starts with a choice
// byte: an even one picks a boundary value from a table (so extremes, NaN and
// infinities come up often), an odd one takes the value's raw bytes. Bytes
// past the end of the input read as zero.
#ifndef VORNCARDER_FUZZ_FUZZINPUT_H
#define VORNCARDER_FUZZ_FUZZINPUT_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t TakeByte() { return offset_ < size_ ? data_[offset_++] : 0; }

    int TakeInt() {
        static constexpr int kBoundaries[] = {0, 1, 2, 3, 4, -1, -2, 31, 32, 33, 40, INT_MAX, INT_MIN};
        const std::uint8_t choice = TakeByte();
        if (choice % 2 == 0) return kBoundaries[(choice / 2) % std::size(kBoundaries)];
        return TakeRaw<int>();
    }

    double TakeDouble() {
        using limits = std::numeric_limits<double>;
        static constexpr double kBoundaries[] = {0.0,
                                                 -0.0,
                                                 1.0,
                                                 0.5,
                                                 250e6,
                                                 2.5e6,
                                                 1.234567e6,
                                                 1e-5,
                                                 1e300,
                                                 -1e300,
                                                 limits::max(),
                                                 limits::lowest(),
                                                 limits::min(),
                                                 limits::denorm_min(),
                                                 limits::infinity(),
                                                 -limits::infinity(),
                                                 limits::quiet_NaN(),
                                                 -limits::quiet_NaN()};
        const std::uint8_t choice = TakeByte();
        if (choice % 2 == 0) return kBoundaries[(choice / 2) % std::size(kBoundaries)];
        return TakeRaw<double>();
    }

    // Every byte not taken yet, NUL bytes included.
    std::string TakeRest() {
        const std::size_t start = offset_ < size_ ? offset_ : size_;
        offset_ = size_;
        return std::string(reinterpret_cast<const char*>(data_ + start), size_ - start);
    }

private:
    template <typename T>
    T TakeRaw() {
        unsigned char bytes[sizeof(T)];
        for (unsigned char& byte : bytes) byte = TakeByte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

#endif
