// SPDX-License-Identifier: Apache-2.0
// The module's DC removal on buffers as readStream fills them: the DC goes, the tone stays, CS16 stays
// within full scale, and each acquisition starts afresh.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "DcRemoval.h"

namespace {

using vorn_soapy::DcRemoval;
using vorn_soapy::SampleFormat;

constexpr double kRate = 1e6;
constexpr std::size_t kSpan = 10000;  // elements per read, 10 ms

// A read's elements of a tone at rate/16 of amplitude 8000 over a DC, as interleaved I/Q.
template <typename Sample>
std::vector<Sample> Span(std::size_t start, std::complex<double> dc) {
    std::vector<Sample> samples(2 * kSpan);
    for (std::size_t n = 0; n < kSpan; ++n) {
        const double phase = 2 * M_PI * static_cast<double>(start + n) / 16;
        samples[2 * n] = static_cast<Sample>(dc.real() + 8000 * std::cos(phase));
        samples[2 * n + 1] = static_cast<Sample>(dc.imag() + 8000 * std::sin(phase));
    }
    return samples;
}

template <typename Sample>
std::complex<double> Mean(const std::vector<Sample>& samples) {
    std::complex<double> sum;
    for (std::size_t n = 0; n < samples.size() / 2; ++n)
        sum += std::complex<double>(samples[2 * n], samples[2 * n + 1]);
    return sum / static_cast<double>(samples.size() / 2);
}

template <typename Sample>
double ToneAmplitude(const std::vector<Sample>& samples) {
    std::complex<double> sum;
    for (std::size_t n = 0; n < samples.size() / 2; ++n)
        sum += std::complex<double>(samples[2 * n], samples[2 * n + 1]) *
               std::polar(1.0, -2 * M_PI * static_cast<double>(n) / 16);
    return std::abs(sum) / static_cast<double>(samples.size() / 2);
}

// Reads a second of spans through the removal; answers the last span.
template <typename Sample>
std::vector<Sample> AfterASecond(DcRemoval& removal, SampleFormat format, std::complex<double> dc) {
    std::vector<Sample> span;
    for (std::size_t start = 0; start < static_cast<std::size_t>(kRate); start += kSpan) {
        span = Span<Sample>(start, dc);
        void* buffers[] = {span.data()};
        removal.Apply(format, buffers, kSpan, kRate);
    }
    return span;
}

TEST(DcRemoval, TheDcGoesAndTheToneStaysInEitherFormat) {
    const std::complex<double> dc(1500, -700);
    {
        DcRemoval removal(1);
        const auto span = AfterASecond<float>(removal, SampleFormat::kCf32, dc);
        EXPECT_LT(std::abs(Mean(span)), 1.0) << Mean(span);
        EXPECT_NEAR(ToneAmplitude(span), 8000, 1);
    }
    {
        DcRemoval removal(1);
        const auto span = AfterASecond<std::int16_t>(removal, SampleFormat::kCs16, dc);
        EXPECT_LT(std::abs(Mean(span)), 1.0) << Mean(span);
        EXPECT_NEAR(ToneAmplitude(span), 8000, 1);
    }
}

// A DC near full scale: the samples it pushed to the rail are clipped there, none wraps around.
TEST(DcRemoval, Cs16StaysWithinFullScale) {
    DcRemoval removal(1);
    AfterASecond<std::int16_t>(removal, SampleFormat::kCs16, {-24000, 24000});
    // The DC jumps to the other rail: with the old estimate subtracted, I lies far above full scale and
    // Q far below; both are held at the rails, neither wraps around.
    auto span = Span<std::int16_t>(0, {24000, -24000});
    void* buffers[] = {span.data()};
    removal.Apply(SampleFormat::kCs16, buffers, kSpan, kRate);
    std::size_t atRail = 0;
    for (std::size_t n = 0; n < span.size(); n += 2) {
        EXPECT_GE(span[n], 0) << n;
        EXPECT_LE(span[n + 1], 0) << n;
        if (span[n] == 32767) ++atRail;
    }
    EXPECT_GT(atRail, 0u);
}

// Reset starts the estimate from 0: the first span of a new acquisition keeps most of its DC, which the
// old estimate would otherwise have removed wrongly from a DC of the other sign.
TEST(DcRemoval, EachAcquisitionStartsFromNoEstimate) {
    DcRemoval removal(2);
    std::vector<float> a, b;
    for (std::size_t start = 0; start < static_cast<std::size_t>(kRate); start += kSpan) {
        a = Span<float>(start, {1000, 0});
        b = Span<float>(start, {0, 1000});
        void* buffers[] = {a.data(), b.data()};
        removal.Apply(SampleFormat::kCf32, buffers, kSpan, kRate);
    }
    EXPECT_LT(std::abs(Mean(a)), 1.0);
    EXPECT_LT(std::abs(Mean(b)), 1.0) << "each buffer has its own estimate";
    removal.Reset();
    a = Span<float>(0, {-1000, 0});
    b = Span<float>(0, {0, -1000});
    void* buffers[] = {a.data(), b.data()};
    removal.Apply(SampleFormat::kCf32, buffers, kSpan, kRate);
    // A tenth of the time constant: the estimate has come a tenth of the way, from 0.
    EXPECT_NEAR(Mean(a).real(), -900, 1);
    EXPECT_NEAR(Mean(b).imag(), -900, 1);
}

}  // namespace
