// SPDX-License-Identifier: Apache-2.0
#include "Arguments.h"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Logger.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "CardHost.h"
#include "SampleConversion.h"

namespace vorn_soapy {
namespace {

// Turns the string arguments of SoapySDR calls into checked values, keeping no state between
// calls. Text goes through one number parser before its range is tested, and a stream's channel
// list goes through the same check as a single channel. The buffer length's key and limits are
// shared by the parser, the error text and the description clients see, so a changed limit must
// also be changed in the written-out messages.
constexpr const char* kLibraryKey = "library";
constexpr const char* kBufferSecondsKey = "buffer_seconds";
constexpr double kBufferSecondsMin = 0.02;
constexpr double kBufferSecondsMax = 60;
constexpr double kDefaultBufferSeconds = 1;
// Device arguments that clients pass on to setupStream as they are (gr-osmosdr's "soapy" index among
// them): expected there, so ignored quietly.
constexpr std::array<const char*, 5> kDeviceKeys = {"driver", kLibraryKey, "soapy", "label", "serial"};

// std::stod stops at the first character it cannot use, so the count it reports must equal the
// text's length: "1.5s" uses 3 of 4 characters and is refused. Text without a number, or beyond a
// double's range, makes it throw, which ends in the same error.
double ParseNumber(const std::string& key, const std::string& text) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // std::stod accepts "nan" and "inf". NaN compares false with both limits in BufferSeconds, so
    // it has to be stopped here.
    if (used == 0 || used != text.size() || !std::isfinite(value))
        throw std::invalid_argument("vorn: " + key + "=" + text + " is not a number");
    return value;
}

}  // namespace

std::string LibraryOf(const SoapySDR::Kwargs& args) {
    const auto found = args.find(kLibraryKey);
    return found != args.end() ? found->second : kDefaultPlugin;
}

SoapySDR::Kwargs DiscoveryArgs(const SoapySDR::Kwargs& args) {
    SoapySDR::Kwargs result = {{"label", "VornCarder digitizer, 4 channels with DDC"}, {"serial", "0"}};
    const auto library = args.find(kLibraryKey);
    // Copied only when given, so that LibraryOf still falls back to the default for a result
    // without the key.
    if (library != args.end()) result[kLibraryKey] = library->second;
    return result;
}

void CheckChannel(int direction, std::size_t channel) {
    if (direction != SOAPY_SDR_RX) throw std::invalid_argument("vorn: the card has receive channels only");
    // The index is unsigned, so one upper bound is enough: a negative number converted to it
    // becomes huge and fails too.
    if (channel >= kChannelCount)
        throw std::invalid_argument("vorn: channel " + std::to_string(channel) +
                                    " does not exist (channels 0 to 3)");
}

std::vector<std::size_t> CheckedChannels(const std::vector<std::size_t>& asked) {
    std::vector<std::size_t> channels = asked.empty() ? std::vector<std::size_t>{0} : asked;
    std::vector<bool> seen(kChannelCount, false);
    for (const std::size_t channel : channels) {
        // Must come before seen is indexed, because operator[] checks no bounds.
        CheckChannel(SOAPY_SDR_RX, channel);
        if (seen[channel])
            throw std::invalid_argument("vorn: channel " + std::to_string(channel) + " is asked twice");
        seen[channel] = true;
    }
    // The order asked for is kept: {2, 0} comes back as {2, 0}, while {2, 0, 2} throws at its
    // third entry.
    return channels;
}

double BufferSeconds(const SoapySDR::Kwargs& args) {
    double seconds = kDefaultBufferSeconds;
    for (const auto& [key, value] : args) {
        // "layer:key" belongs to a layer between client and device (SoapyRemote's server passes on
        // its remote:mtu, remote:window, ...): not ours to judge.
        if (key.find(':') != std::string::npos) continue;
        if (key != kBufferSecondsKey) {
            // Clients pass their device arguments here too; a module takes what it knows.
            const bool deviceKey =
                std::find(kDeviceKeys.begin(), kDeviceKeys.end(), key) != kDeviceKeys.end();
            SoapySDR::logf(deviceKey ? SOAPY_SDR_DEBUG : SOAPY_SDR_WARNING,
                           "vorn: setupStream: stream argument %s=%s ignored (the stream takes %s)",
                           key.c_str(), value.c_str(), kBufferSecondsKey);
            continue;
        }
        seconds = ParseNumber(key, value);
        // Both limits are themselves allowed.
        if (seconds < kBufferSecondsMin || seconds > kBufferSecondsMax)
            throw std::invalid_argument("vorn: " + std::string(kBufferSecondsKey) +
                                        " must lie between 0.02 and 60");
    }
    return seconds;
}

SoapySDR::ArgInfo BufferSecondsInfo() {
    SoapySDR::ArgInfo seconds;
    seconds.key = kBufferSecondsKey;
    seconds.name = "Buffer length";
    seconds.description =
        "Seconds of the stream held for a reader that falls behind; beyond them blocks are dropped";
    seconds.units = "s";
    seconds.type = SoapySDR::ArgInfo::FLOAT;
    // The text form of kDefaultBufferSeconds; change the two together.
    seconds.value = "1";
    seconds.range = SoapySDR::Range(kBufferSecondsMin, kBufferSecondsMax);
    return seconds;
}

std::string ExactText(double value) {
    // Fixed notation, which any finite double fits in.
    std::array<char, 512> text{};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // std::to_chars writes no terminating null, so the end pointer it returns sets the length.
    return std::string(text.data(), result.ptr);
}

}  // namespace vorn_soapy
