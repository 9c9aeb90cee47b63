// SPDX-License-Identifier: Apache-2.0
// The RMid card's limits as its documentation states them, used to say which option the user typed
// went beyond one when the card refuses the settings. The card decides what it accepts; these limits
// only explain a refusal, and nothing is refused here. Copies on purpose of the simulated card's limits
// (sim/Settings.h), which the SoapySDR module's rate plan (soapy/RatePlan.h) knows too;
// tests/sim/HostLimitsTest.cpp checks each against the card.
#ifndef VORN_ACQUIRE_CARD_LIMITS_H
#define VORN_ACQUIRE_CARD_LIMITS_H

#include <cstddef>
#include <string>

#include "Options.h"

namespace vorn_acquire {

constexpr double kCardMinSampleRate = 1.0;  // samples per second
constexpr double kCardMaxSampleRate = 500e6;
constexpr int kCardChannels = 4;
constexpr int kCardMaxDecimation = 4096;
constexpr double kCardMaxCaptureSeconds = 1e6;
// The longest path the card takes, in bytes (after the plug-in has removed every ".dat"): its parameter
// block holds 2048 bytes, and the other settings take the rest.
constexpr std::size_t kCardLongestPathBytes = 1826;

// "--channels 5: the card has 4 channels", one such part per option beyond a limit ("; " between
// them), or "" when none is: then the card refused for a reason of its own.
std::string ExplainRefusal(const AcquireOptions& options);

// "500 MHz", "1.25 kHz", "3 Hz": a frequency for a message.
std::string FormatHertz(double hertz);

}  // namespace vorn_acquire

#endif
