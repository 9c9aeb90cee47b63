// SPDX-License-Identifier: Apache-2.0
#include "CardLimits.h"

#include <cstdio>
#include <vector>

#include "AcquisitionPlan.h"

namespace vorn_acquire {
namespace {

// The option as the user typed it, or with the value in force when it was left at its default.
std::string Typed(const AcquireOptions& options, const std::string& name, const std::string& inForce) {
    // Tells a typed value from a default, so the message shows the user's own spelling where there
    // is one.
    const auto given = options.given.find(name);
    if (given != options.given.end()) return name + " " + given->second;
    return name + " " + inForce + " (the default)";
}

std::string FormatNumber(double value) {
    char text[32];
    // Ten significant digits without trailing zeros: 1.25 stays "1.25" and 500.0 becomes "500".
    // The longest result, with sign and exponent, fits the buffer.
    std::snprintf(text, sizeof(text), "%.10g", value);
    return text;
}

}  // namespace

std::string FormatHertz(double hertz) {
    static const struct {
        double divisor;
        const char* unit;
    } units[] = {{1e9, "GHz"}, {1e6, "MHz"}, {1e3, "kHz"}};
    // Goes from the largest unit down and takes the first that fits: 1.25e6 is below 1e9, so it
    // becomes "1.25 MHz". The second comparison does the same for negative values; whatever is
    // under 1e3 in size falls through to plain Hz.
    for (const auto& unit : units) {
        if (hertz >= unit.divisor || -hertz >= unit.divisor) {
            return FormatNumber(hertz / unit.divisor) + " " + unit.unit;
        }
    }
    return FormatNumber(hertz) + " Hz";
}

// The checks are independent, so one refusal can name several options, in the order tested here.
std::string ExplainRefusal(const AcquireOptions& options) {
    std::vector<std::string> parts;
    const std::string rate = Typed(options, "--sample-rate", FormatHertz(options.sampleRate));
    if (options.sampleRate > kCardMaxSampleRate) {
        parts.push_back(rate + ": the card samples at " + FormatHertz(kCardMaxSampleRate) + " at most");
    } else if (options.sampleRate < kCardMinSampleRate) {
        parts.push_back(rate + ": the card samples at " + FormatHertz(kCardMinSampleRate) + " at least");
    }
    if (options.channels > kCardChannels) {
        parts.push_back(Typed(options, "--channels", std::to_string(options.channels)) + ": the card has " +
                        std::to_string(kCardChannels) + " channels");
    }
    if (options.ddcFactor > kCardMaxDecimation) {
        parts.push_back(Typed(options, "--ddc-factor", std::to_string(options.ddcFactor)) +
                        ": the card decimates by " + std::to_string(kCardMaxDecimation) + " at most");
    }
    const double halfRate = options.sampleRate / 2.0;
    // A factor of 0 means no decimation, so the frequency is not looked at. The range test is
    // negated as a whole so that a NaN, which fails every comparison, is reported too. At 100 MHz
    // the range is 0 to 50 MHz, both ends included.
    if (options.ddcFactor != 0 && !(options.ddcFreq >= 0.0 && options.ddcFreq <= halfRate)) {
        parts.push_back(Typed(options, "--ddc-freq", FormatHertz(options.ddcFreq)) +
                        ": the DDC frequency must be from 0 to half the sample rate, " +
                        FormatHertz(halfRate) + " at a sample rate of " + FormatHertz(options.sampleRate));
    }
    const std::string length = Typed(options, "--length", std::to_string(options.lengthSeconds));
    // Decimation lowers the rate that the length is measured against: 1000 samples/s with a factor
    // of 4000 leave 0.25 per second, so 2 seconds hold half a sample and are reported below.
    const double frameRate =
        options.ddcFactor == 0 ? options.sampleRate : options.sampleRate / options.ddcFactor;
    if (options.lengthSeconds > kCardMaxCaptureSeconds) {
        parts.push_back(length + ": the card captures " + FormatNumber(kCardMaxCaptureSeconds) +
                        " s at most");
    } else if (options.lengthSeconds > 0 && frameRate * options.lengthSeconds < 1.0) {
        parts.push_back(length + ": holds no whole sample at " + FormatNumber(frameRate) +
                        " samples/s per channel; the card needs at least one");
    }
    // Applies only without a callback, where the driver itself writes the file.
    if (!options.useCallback && DriverRecordingPath(options.fileName) == ".dat") {
        parts.push_back(Typed(options, "--file", options.fileName) +
                        ": without a callback the driver records to the name without \".dat\", and that "
                        "is empty");
    }
    // The 4 is the length of ".dat", which the limit does not count; the message gives the size of
    // the name as typed, which can differ from the size compared.
    if (const std::size_t pathBytes = DriverRecordingPath(options.fileName).size() - 4;
        pathBytes > kCardLongestPathBytes) {
        parts.push_back("--file: a name of " + std::to_string(options.fileName.size()) +
                        " bytes is too long for the card, which takes " +
                        std::to_string(kCardLongestPathBytes) +
                        " bytes at most (without \".dat\"); record to a shorter path");
    }
    std::string explanation;
    // The separator goes before each part but the first; with no parts the result stays empty.
    for (const std::string& part : parts) explanation += (explanation.empty() ? "" : "; ") + part;
    return explanation;
}

}  // namespace vorn_acquire
