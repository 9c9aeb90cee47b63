// SPDX-License-Identifier: Apache-2.0
#include "Settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace rmidsim {
namespace {

// The shortest of 15 or 17 significant digits that reads back as the same value.
std::string FormatDouble(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    // Fifteen digits print 0.1 as "0.1" where 17 would give "0.10000000000000001", so the longer
    // form is taken only when the short one reads back as another value. NaN never equals itself,
    // so the isfinite test keeps it out of the second pass.
    if (std::strtod(text, nullptr) != value && std::isfinite(value))
        std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Describe(const ParamValue& value) {
    switch (value.type) {
        case ParamType::kInt:
            return std::to_string(value.asInt);
        case ParamType::kDouble:
            return FormatDouble(value.asDouble);
        case ParamType::kString:
            break;
    }
    // At most 48 bytes of the text are shown, but the size printed is that of the whole: a 60-byte
    // value appears as its first 48 bytes, "..." and "(60 bytes)".
    std::string shown = value.asString.substr(0, 48);
    if (shown.size() < value.asString.size()) shown += "...";
    return "\"" + shown + "\" (" + std::to_string(value.asString.size()) + " bytes)";
}

// One key: its name, its type and the check of its value against the settings read so far (keys are
// checked in this order, so a check may rely on keys listed before it). A check returns the reason for
// refusing, or an empty text, and stores the value.
struct KeyRule {
    const char* key;
    ParamType type;
    std::function<std::string(const ParamValue&, AcquisitionSettings&)> apply;
};

// Both bounds are inclusive, and `out` is written only when the value passes. With low equal to
// high, as for fsbCoef, a single value is accepted.
std::string IntInRange(int value, int low, int high, int& out) {
    if (value < low || value > high) return "must be " + std::to_string(low) + " to " + std::to_string(high);
    out = value;
    return {};
}

// The table is built on the first call and also serves ValidateSettings as the list of known keys.
// Its order matters: ddcFactor reads sampleRate and ddcFreq, dataType reads ddcFactor, capSize
// reads the rate, mask and factor, and path reads capMode. Moving a key ahead of one it depends on
// would test it against a default.
const std::vector<KeyRule>& Rules() {
    static const std::vector<KeyRule> rules = {
        {"clockMode", ParamType::kInt,
         [](const ParamValue& v, AcquisitionSettings& s) { return IntInRange(v.asInt, 0, 2, s.clockMode); }},
        {"triggerMode", ParamType::kInt,
         [](const ParamValue& v, AcquisitionSettings& s) {
             return IntInRange(v.asInt, 0, 1, s.triggerMode);
         }},
        {"sampleRate", ParamType::kDouble,
         [](const ParamValue& v, AcquisitionSettings& s) -> std::string {
             // Written as a negated range so that NaN, which fails both comparisons, is refused
             // too.
             if (!(v.asDouble >= kMinSampleRate && v.asDouble <= kMaxSampleRate))
                 return "must be " + FormatDouble(kMinSampleRate) + " to " + FormatDouble(kMaxSampleRate) +
                        " samples per second";
             s.sampleRate = v.asDouble;
             return {};
         }},
        {"chEnable", ParamType::kInt,
         [](const ParamValue& v, AcquisitionSettings& s) -> std::string {
             // A negative int becomes a mask with its high bits set: -1 turns into 0xFFFFFFFF,
             // which has bits outside the card's 0xF and is refused.
             const auto mask = static_cast<std::uint32_t>(v.asInt);
             const std::uint32_t cardChannels = (1u << kChannelCount) - 1;
             if (mask == 0 || (mask & ~cardChannels) != 0)
                 return "must select at least one of channels 0 to 3 and no other (mask 0x1 to 0xF)";
             s.channelMask = mask;
             return {};
         }},
        {"ddcFreq", ParamType::kDouble,
         [](const ParamValue& v, AcquisitionSettings& s) -> std::string {
             // The range cannot be judged yet because ddcFactor comes later; its check compares
             // the frequency with the sample rate, and only when down-conversion is on.
             if (!std::isfinite(v.asDouble)) return "must be a finite frequency";
             s.ddcFreq = v.asDouble;
             return {};
         }},
        {"ddcFactor", ParamType::kInt,
         [](const ParamValue& v, AcquisitionSettings& s) -> std::string {
             std::string fault = IntInRange(v.asInt, 0, kMaxDdcFactor, s.ddcFactor);
             if (!fault.empty()) return fault + " (0 = no down-conversion)";
             // With a factor of 0 the frequency is not looked at, so a negative one passes. A
             // factor of 1 already counts as down-conversion; at 500e6 samples per second it
             // allows a ddcFreq up to 250e6.
             if (s.ddcFactor != 0 && !(s.ddcFreq >= 0.0 && s.ddcFreq <= s.sampleRate / 2))
                 return "needs a ddcFreq from 0 to half the sample rate, not " + FormatDouble(s.ddcFreq);
             return {};
         }},
        {"fsbCoef", ParamType::kInt,
         [](const ParamValue& v, AcquisitionSettings& s) { return IntInRange(v.asInt, 0, 0, s.fsbCoef); }},
        {"dataType", ParamType::kInt,
         [](const ParamValue& v, AcquisitionSettings& s) -> std::string {
             const int expected = s.ddcFactor == 0 ? kDataTypeRaw : kDataTypeDdc;
             if (v.asInt != expected)
                 return "must be " + std::to_string(expected) + " with ddcFactor " +
                        std::to_string(s.ddcFactor) + " (0 = DDC I/Q, 2 = raw)";
             s.dataType = v.asInt;
             return {};
         }},
        {"capMode", ParamType::kInt,
         [](const ParamValue& v, AcquisitionSettings& s) { return IntInRange(v.asInt, 0, 1, s.capMode); }},
        {"capSize", ParamType::kDouble,
         [](const ParamValue& v, AcquisitionSettings& s) -> std::string {
             if (!(v.asDouble >= 0.0 && v.asDouble <= kMaxCaptureSeconds))
                 return "must be 0 (until stopped) to " + FormatDouble(kMaxCaptureSeconds) + " seconds";
             // Stored before the next test because StreamFormatOf reads it from the settings. At
             // 1000 frames per second, 0.0004 s rounds to 0 frames and is refused, since a total
             // of 0 would mean "until stopped"; 0.0006 s rounds to 1 and passes.
             s.capSize = v.asDouble;
             if (s.capSize > 0.0 && StreamFormatOf(s).totalFrames == 0)
                 return "is shorter than one frame at this rate";
             return {};
         }},
        {"path", ParamType::kString,
         [](const ParamValue& v, AcquisitionSettings& s) -> std::string {
             if (s.capMode == kCaptureFile && v.asString.empty()) return "must name a file when capMode is 1";
             if (v.asString.find('\0') != std::string::npos) return "must not contain a NUL byte";
             s.path = v.asString;
             return {};
         }},
        {"divIQ", ParamType::kInt,
         [](const ParamValue& v, AcquisitionSettings& s) { return IntInRange(v.asInt, 0, 0, s.divIQ); }},
        {"startMode", ParamType::kInt,
         [](const ParamValue& v, AcquisitionSettings& s) { return IntInRange(v.asInt, 0, 0, s.startMode); }},
    };
    return rules;
}

// The scan goes on after a match so that a duplicate is noticed. A null result always comes with
// `error` set; otherwise the pointer refers into `entries` and lasts only as long as that vector
// is unchanged.
const ParamEntry* FindUnique(const std::vector<ParamEntry>& entries, const char* key, std::string& error) {
    const ParamEntry* found = nullptr;
    for (const ParamEntry& entry : entries) {
        if (entry.key != key) continue;
        if (found != nullptr) {
            error = "key \"" + std::string(key) + "\" given twice";
            return nullptr;
        }
        found = &entry;
    }
    if (found == nullptr) error = "key \"" + std::string(key) + "\" missing";
    return found;
}

}  // namespace

// Every key in the table is required, in whatever order the entries come, and the first fault ends
// the check.
bool ValidateSettings(const std::vector<ParamEntry>& entries, AcquisitionSettings& settings,
                      std::string& error) {
    // Unknown keys are looked for first, so a misspelt key is reported by its own name and not as
    // the absence of the right one.
    for (const ParamEntry& entry : entries) {
        bool known = false;
        for (const KeyRule& rule : Rules()) known = known || entry.key == rule.key;
        if (!known) {
            error = "unknown key \"" + entry.key + "\"";
            return false;
        }
    }
    // The rules fill this copy, so the caller's settings stay as they were when a later key is
    // refused.
    AcquisitionSettings candidate;
    for (const KeyRule& rule : Rules()) {
        const ParamEntry* entry = FindUnique(entries, rule.key, error);
        if (entry == nullptr) return false;
        // Each rule reads just the value member of its own type, so this test must precede
        // `apply`. Nothing is converted: an integer sampleRate is refused.
        if (entry->value.type != rule.type) {
            error = "key \"" + std::string(rule.key) + "\" is " + ParamTypeName(entry->value.type) + " " +
                    Describe(entry->value) + ", must be " + ParamTypeName(rule.type);
            return false;
        }
        const std::string fault = rule.apply(entry->value, candidate);
        if (!fault.empty()) {
            error = "key \"" + std::string(rule.key) + "\" = " + Describe(entry->value) + ": " + fault;
            return false;
        }
    }
    settings = candidate;
    return true;
}

// The capSize rule calls this on half-filled settings, so it may use only keys checked up to that
// point.
StreamFormat StreamFormatOf(const AcquisitionSettings& settings) {
    StreamFormat format;
    format.ddc = settings.ddcFactor != 0;
    for (int channel = 0; channel < kChannelCount; ++channel)
        if ((settings.channelMask >> channel) & 1u) format.channels.push_back(channel);
    // The data format the hosts read; both command-line tools (cli/DataFormat.h) and the SoapySDR module
    // (soapy/SampleConversion.h, DDC frames) repeat it on purpose, as hosts independent of the card.
    const std::size_t bytesPerSample = format.ddc ? 4 : 2;
    // Mask 0x5 enables channels 0 and 2: 4 bytes per frame raw, 8 with DDC.
    format.frameBytes = format.channels.size() * bytesPerSample;
    format.frameRate = format.ddc ? settings.sampleRate / settings.ddcFactor : settings.sampleRate;
    // At the card's limits this is 500e6 * 1e6 = 5e14 frames, well within 64 bits.
    format.totalFrames = static_cast<std::uint64_t>(std::llround(format.frameRate * settings.capSize));
    return format;
}

}  // namespace rmidsim
