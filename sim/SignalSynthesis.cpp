// SPDX-License-Identifier: Apache-2.0
#include "SignalSynthesis.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace rmidsim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kRawPeriodFrames = 65536;
constexpr std::size_t kDdcInputBudget = std::size_t{1} << 20;
constexpr std::size_t kDdcMinPeriodFrames = 1024;
constexpr std::size_t kDdcMaxPeriodFrames = 65536;
constexpr std::uint64_t kNoiseSeed = 0x5EED5EEDu;
// The DDC low-pass: a Hamming-windowed sinc of kTapsPerFactor * ddcFactor + 1 taps, cut off at
// kCutoffOfOutputRate of the output rate.
constexpr std::size_t kTapsPerFactor = 8;
constexpr double kCutoffOfOutputRate = 0.45;
// A real tone of amplitude A mixes down to A / 2; the DDC output is scaled back to A.
constexpr double kDdcGain = 2.0;
// Phasor recurrences are restarted from an exact value this often to keep rounding from accumulating.
constexpr std::size_t kPhasorRestart = 1024;

// Seeded uniform noise in [-kNoiseAmplitude, kNoiseAmplitude] (xorshift64*).
class Noise {
public:
    explicit Noise(int channel)
        : state_(kNoiseSeed * 2654435761u + static_cast<std::uint64_t>(channel) + 1) {}
    double Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const std::uint64_t bits = state_ * 0x2545F4914F6CDD1Dull;
        return (static_cast<double>(bits >> 11) / 9007199254740992.0 * 2.0 - 1.0) * kNoiseAmplitude;
    }

private:
    std::uint64_t state_;
};

// e^{j 2 pi bin n / period} for n = 0, 1, 2, ...
class Phasor {
public:
    Phasor(std::uint64_t bin, std::uint64_t period) : bin_(bin % period), period_(period) {
        step_ = Exact(1);
        value_ = Exact(0);
    }
    std::complex<double> Next() {
        const std::complex<double> current = value_;
        ++n_;
        value_ = n_ % kPhasorRestart == 0 ? Exact(n_) : value_ * step_;
        return current;
    }

private:
    std::complex<double> Exact(std::uint64_t n) const {
        return std::polar(
            1.0, 2.0 * kPi * static_cast<double>((bin_ * n) % period_) / static_cast<double>(period_));
    }
    std::uint64_t bin_;
    std::uint64_t period_;
    std::uint64_t n_ = 0;
    std::complex<double> step_;
    std::complex<double> value_;
};

std::int16_t ToSample(double value) {
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

std::vector<float> LowPass(int ddcFactor) {
    const std::size_t taps = kTapsPerFactor * static_cast<std::size_t>(ddcFactor) + 1;
    const double cutoff = kCutoffOfOutputRate / ddcFactor;  // cycles per input sample
    const double middle = static_cast<double>(taps - 1) / 2;
    std::vector<double> h(taps);
    double sum = 0.0;
    for (std::size_t k = 0; k < taps; ++k) {
        const double t = static_cast<double>(k) - middle;
        const double sinc = t == 0.0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * t) / (kPi * t);
        const double window =
            0.54 - 0.46 * std::cos(2 * kPi * static_cast<double>(k) / static_cast<double>(taps - 1));
        h[k] = sinc * window;
        sum += h[k];
    }
    std::vector<float> normalised(taps);
    for (std::size_t k = 0; k < taps; ++k) normalised[k] = static_cast<float>(h[k] / sum);
    return normalised;
}

// Sum of h[k] * x[k], in four independent partial sums so that the additions overlap.
double Dot(const std::vector<float>& h, const float* x) {
    float partial[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::size_t k = 0;
    for (; k + 4 <= h.size(); k += 4)
        for (std::size_t lane = 0; lane < 4; ++lane) partial[lane] += h[k + lane] * x[k + lane];
    for (; k < h.size(); ++k) partial[0] += h[k] * x[k];
    return static_cast<double>(partial[0]) + partial[1] + partial[2] + partial[3];
}

void SynthesiseRaw(const StreamFormat& format, SignalPeriod& signal) {
    const std::size_t stride = format.channels.size();
    for (std::size_t j = 0; j < stride; ++j) {
        const int channel = format.channels[j];
        Noise noise(channel);
        Phasor tone(ToneBin(channel, signal.periodFrames), signal.periodFrames);
        std::int16_t* const samples = signal.samples.Samples();
        for (std::size_t n = 0; n < signal.periodFrames; ++n)
            samples[n * stride + j] = ToSample(kToneAmplitude * tone.Next().real() + noise.Next());
    }
}

// Mixes a real input down by the mixer, filters and decimates it, over one input period. The filter
// runs circularly over the period, so the output period joins itself without a seam.
void SynthesiseDdc(const AcquisitionSettings& settings, const StreamFormat& format, SignalPeriod& signal) {
    const std::size_t factor = static_cast<std::size_t>(settings.ddcFactor);
    const std::size_t inputPeriod = signal.periodFrames * factor;
    const auto mixerBin = static_cast<std::uint64_t>(
        std::llround(settings.ddcFreq * static_cast<double>(inputPeriod) / settings.sampleRate));
    const std::vector<float> h = LowPass(settings.ddcFactor);
    const std::size_t taps = h.size();
    // Mixed input, with the period's last taps - 1 samples in front so that every output is a plain dot
    // product over contiguous samples (the filter is symmetric, so its reversal is itself).
    std::vector<float> re(inputPeriod + taps - 1);
    std::vector<float> im(inputPeriod + taps - 1);
    const std::size_t stride = format.channels.size() * 2;
    for (std::size_t j = 0; j < format.channels.size(); ++j) {
        const int channel = format.channels[j];
        Noise noise(channel);
        Phasor tone(mixerBin + ToneBin(channel, signal.periodFrames), inputPeriod);
        Phasor mixer(inputPeriod - mixerBin % inputPeriod, inputPeriod);
        for (std::size_t n = 0; n < inputPeriod; ++n) {
            const double input = kToneAmplitude * tone.Next().real() + noise.Next();
            const std::complex<double> mixed = input * mixer.Next();
            const std::size_t at = (n + taps - 1) % inputPeriod;
            re[at] = static_cast<float>(mixed.real());
            im[at] = static_cast<float>(mixed.imag());
            if (at + inputPeriod < re.size()) {
                re[at + inputPeriod] = re[at];
                im[at + inputPeriod] = im[at];
            }
        }
        std::int16_t* const samples = signal.samples.Samples();
        for (std::size_t m = 0; m < signal.periodFrames; ++m) {
            samples[m * stride + 2 * j] = ToSample(kDdcGain * Dot(h, re.data() + m * factor));
            samples[m * stride + 2 * j + 1] = ToSample(kDdcGain * Dot(h, im.data() + m * factor));
        }
    }
}

}  // namespace

std::size_t ToneBin(int channel, std::size_t periodFrames) {
    return static_cast<std::size_t>(std::llround(static_cast<double>(periodFrames) * (channel + 1) / 16.0));
}

SignalPeriod SynthesiseSignal(const AcquisitionSettings& settings, std::size_t extraFrames) {
    const StreamFormat format = StreamFormatOf(settings);
    SignalPeriod signal;
    signal.frameBytes = format.frameBytes;
    if (format.ddc) {
        signal.periodFrames = std::clamp(kDdcInputBudget / static_cast<std::size_t>(settings.ddcFactor),
                                         kDdcMinPeriodFrames, kDdcMaxPeriodFrames);
    } else {
        signal.periodFrames = kRawPeriodFrames;
    }
    const std::size_t samplesPerFrame = format.frameBytes / sizeof(std::int16_t);
    const std::size_t periodSamples = signal.periodFrames * samplesPerFrame;
    signal.samples = SignalTable((signal.periodFrames + extraFrames) * samplesPerFrame, periodSamples);
    if (format.ddc) {
        SynthesiseDdc(settings, format, signal);
    } else {
        SynthesiseRaw(format, signal);
    }
    if (signal.samples.Repeats()) return signal;
    // The extension repeats the period in whole copies of it (the last one cut), read from the period
    // itself, which stays in the cache.
    std::int16_t* const table = signal.samples.Samples();
    for (std::size_t at = periodSamples; at < signal.samples.Size(); at += periodSamples)
        std::copy_n(table, std::min(periodSamples, signal.samples.Size() - at), table + at);
    return signal;
}

}  // namespace rmidsim
