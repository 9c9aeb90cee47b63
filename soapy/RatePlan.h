// SPDX-License-Identifier: Apache-2.0
// How an output (frame) rate becomes the card's sample rate and DDC decimation.
//
// The card samples at 1 to 500e6 samples per second and its DDC decimates by 1 to 4096. A
// decimation of 1 leaves the DDC's filter without effect (the real input's mirror image stays in
// band at full strength), so at least 2 is used. Of the decimations that give the rate asked, the
// largest is taken: the card then samples as fast as it can, which gives the widest DDC frequency
// range (0 to half the card's rate) and the sharpest filter relative to the band.
//
// The lowest output rate is the lowest at which the card's blocks (10 ms each) still hold 100 frames,
// 10e3 samples/s: a client's 1024-point spectrum fills ten times a second, and the DDC reaches
// 20.48 MHz (the card sampling at 40.96e6). The card itself goes lower, to 1/4096 samples/s (its
// sampling at 1 per second), where a block of one frame takes over an hour and the DDC reaches 0.5 Hz;
// clients take their default rate from the range's minimum (osmocom_fft), so those rates are left out.
#ifndef VORN_SOAPY_RATE_PLAN_H
#define VORN_SOAPY_RATE_PLAN_H

namespace vorn_soapy {

// The card's limits, copied on purpose (the module is a host and does not share the card's code): the
// simulated card's are in sim/Settings.h, vorn-acquire's in tool/CardLimits.h;
// tests/sim/HostLimitsTest.cpp checks each against the card. The smallest decimation is the module's own.
constexpr double kCardRateMin = 1.0;
constexpr double kCardRateMax = 500e6;
constexpr int kDecimationMin = 2;
constexpr int kDecimationMax = 4096;
constexpr double kOutputRateMin = 10e3;
constexpr double kOutputRateMax = kCardRateMax / kDecimationMin;
// The DDC's low-pass filter cuts off at this share of the output rate on either side of the centre.
constexpr double kPassbandShare = 0.9;

struct RatePlan {
    double cardRate;
    int decimation;
    double OutputRate() const { return cardRate / decimation; }
    // Where the DDC can stand at this plan: its band, half the output rate either side, within 0 to
    // half the card's rate. Beyond, the band would take in the real input's mirror image (around 0 and
    // around half the card's rate) at full strength. At the largest output rate the band is the whole
    // of it, and the range one frequency.
    double FrequencyMin() const { return OutputRate() / 2; }
    double FrequencyMax() const { return (cardRate - OutputRate()) / 2; }
    double Passband() const { return kPassbandShare * OutputRate(); }
};

// The plan for an output rate; std::invalid_argument for a rate the card cannot give (0, negative,
// not finite, or outside kOutputRateMin to kOutputRateMax).
RatePlan PlanRate(double outputRate);

}  // namespace vorn_soapy

#endif
