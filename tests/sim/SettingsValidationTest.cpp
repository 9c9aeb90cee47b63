// SPDX-License-Identifier: Apache-2.0
// Which settings the card accepts, and what it says when it refuses some.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "SimHarness.h"

namespace simtest {
namespace {

// Runs two tables of settings against the card, one it must refuse and one it must accept. A
// refused row breaks the default list of entries through its change function, and the write must
// then fail with exactly one log line that quotes the key and contains the value. Working on the
// raw list lets a row drop, repeat or mistype a key. An accepted row edits a CardSettings instead,
// so Entries() still derives the matching dataType. Both tests count log lines, so the log has to
// be empty just before the write under test.
class SettingsValidationTest : public SimTest {
protected:
    // Settings written before each refusal; a refusal must leave them in force.
    static CardSettings Previous() {
        // With the default 1e6 samples per second, one channel for 0.002 s is 2000 frames of 2
        // bytes, so CaptureBytes() gives 4000. The untouched defaults give 2000.
        CardSettings settings;
        settings.chEnable = 0x2;
        settings.capSize = 0.002;
        return settings;
    }
    void ExpectPreviousSettingsInForce() {
        const std::vector<Block> blocks = Capture(Previous());
        std::uint64_t bytes = 0;
        // Summed over the blocks, because the total does not depend on how the card splits the
        // capture.
        for (const Block& block : blocks) bytes += block.data.size();
        EXPECT_EQ(bytes, Previous().CaptureBytes());
    }
};

// One row of the refusal table. The name becomes the test's suffix, and the change is applied to a
// fresh copy of the default entries. The value is matched as a plain substring, so it can be a
// number as printed or a word such as "missing" or "twice".
struct Refusal {
    const char* name;
    std::function<void(std::vector<Entry>&)> change;
    const char* key;    // named in the message
    const char* value;  // named in the message
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Without it a failing row would be printed as raw bytes.
void PrintTo(const Refusal& value, std::ostream* out) { *out << value.name; }

// The C++ type of the argument selects the variant alternative: 1000000 stores an int and 1e6 a
// double, which is how the wrong-type rows work. A key that is not in the list changes nothing.
// The value is moved into the match, which relies on Entries() listing each key once.
void Set(std::vector<Entry>& entries, const std::string& key, Value value) {
    for (Entry& entry : entries)
        if (entry.first == key) entry.second = std::move(value);
}

// Returns straight after the erase, because erasing invalidates the iterator that the loop would
// advance.
void Remove(std::vector<Entry>& entries, const std::string& key) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->first == key) {
            entries.erase(it);
            return;
        }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Most rows change a single default entry, so the refusal can be tied to that key. Expected values
// are spelled as the message prints them: the mask 0x13 is looked for as 19. A capSize of 1e-9 s
// at the default 1e6 rate is 0.001 of a frame, hence below one frame.
const std::vector<Refusal>& Refusals() {
    static const std::vector<Refusal> refusals = {
        {"clockMode3", [](auto& e) { Set(e, "clockMode", 3); }, "clockMode", "3"},
        {"clockModeNegative", [](auto& e) { Set(e, "clockMode", -1); }, "clockMode", "-1"},
        {"triggerMode2", [](auto& e) { Set(e, "triggerMode", 2); }, "triggerMode", "2"},
        {"sampleRateZero", [](auto& e) { Set(e, "sampleRate", 0.0); }, "sampleRate", "0"},
        {"sampleRateBelowCard", [](auto& e) { Set(e, "sampleRate", 0.5); }, "sampleRate", "0.5"},
        {"sampleRateNegative", [](auto& e) { Set(e, "sampleRate", -1e6); }, "sampleRate", "-1000000"},
        {"sampleRateAboveCard", [](auto& e) { Set(e, "sampleRate", 500.1e6); }, "sampleRate", "500100000"},
        {"sampleRateNaN", [](auto& e) { Set(e, "sampleRate", kNaN); }, "sampleRate", "nan"},
        {"sampleRateInfinite", [](auto& e) { Set(e, "sampleRate", kInf); }, "sampleRate", "inf"},
        {"chEnableNone", [](auto& e) { Set(e, "chEnable", 0); }, "chEnable", "0"},
        {"chEnableAll32", [](auto& e) { Set(e, "chEnable", -1); }, "chEnable", "-1"},
        {"chEnableBeyondCard", [](auto& e) { Set(e, "chEnable", 0x13); }, "chEnable", "19"},
        {"ddcFreqNaN", [](auto& e) { Set(e, "ddcFreq", kNaN); }, "ddcFreq", "nan"},
        {"ddcFactorNegative", [](auto& e) { Set(e, "ddcFactor", -2); }, "ddcFactor", "-2"},
        {"ddcFactorAboveCard", [](auto& e) { Set(e, "ddcFactor", 4097); }, "ddcFactor", "4097"},
        {"ddcFreqAboveNyquist",
         [](auto& e) {
             // The list was built with factor 0 and therefore carries dataType 2. Factor and
             // dataType have to change together, or the row would hit the mismatch that
             // dataTypeRawWithDecimation covers.
             Set(e, "ddcFactor", 4);
             Set(e, "dataType", 0);
             // Half the default sample rate is 0.5e6, so this frequency lies just beyond it.
             Set(e, "ddcFreq", 0.6e6);
         },
         "ddcFactor", "4"},
        {"fsbCoef1", [](auto& e) { Set(e, "fsbCoef", 1); }, "fsbCoef", "1"},
        {"dataTypeDdcWithoutDecimation", [](auto& e) { Set(e, "dataType", 0); }, "dataType", "0"},
        {"dataTypeRawWithDecimation", [](auto& e) { Set(e, "ddcFactor", 8); }, "dataType", "2"},
        {"dataTypeUnknown", [](auto& e) { Set(e, "dataType", 1); }, "dataType", "1"},
        {"capMode2", [](auto& e) { Set(e, "capMode", 2); }, "capMode", "2"},
        {"capSizeNegative", [](auto& e) { Set(e, "capSize", -1.0); }, "capSize", "-1"},
        {"capSizeNaN", [](auto& e) { Set(e, "capSize", kNaN); }, "capSize", "nan"},
        {"capSizeBelowOneFrame", [](auto& e) { Set(e, "capSize", 1e-9); }, "capSize", "1e-09"},
        {"emptyPathForFile", [](auto& e) { Set(e, "capMode", 1); }, "path", "\"\""},
        {"divIQ1", [](auto& e) { Set(e, "divIQ", 1); }, "divIQ", "1"},
        {"startMode1", [](auto& e) { Set(e, "startMode", 1); }, "startMode", "1"},
        {"missingKey", [](auto& e) { Remove(e, "startMode"); }, "startMode", "missing"},
        {"missingFirstKey", [](auto& e) { Remove(e, "clockMode"); }, "clockMode", "missing"},
        {"intAsDouble", [](auto& e) { Set(e, "chEnable", 1.0); }, "chEnable", "double"},
        {"doubleAsInt", [](auto& e) { Set(e, "sampleRate", 1000000); }, "sampleRate", "int"},
        {"stringAsInt", [](auto& e) { Set(e, "path", 5); }, "path", "int"},
        {"keyTwice",
         [](auto& e) {
             // Repeats the default value 0, so the duplicate key is the sole thing wrong with the
             // list.
             e.push_back({"capMode", 0});
         },
         "capMode", "twice"},
        {"unknownKey",
         [](auto& e) {
             e.push_back({"gain", 3});
         },
         "gain", "unknown"},
    };
    return refusals;
}

class RefusedSettingsTest : public SettingsValidationTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedSettingsTest, RefusedWithOneLineAndPreviousSettingsKept) {
    // An assertion, because the rest of the test means nothing if the starting settings were not
    // accepted.
    ASSERT_TRUE(WriteEntries(device_, Previous().Entries()));
    std::vector<Entry> entries = CardSettings().Entries();
    GetParam().change(entries);
    // An accepted write logs a line too; it must be gone before the refusal's lines are counted.
    ClearLog();
    EXPECT_FALSE(WriteEntries(device_, entries));
    const std::vector<std::string> lines = LogLines();
    // Has to be fatal, since lines[0] is read below and would not exist in an empty log.
    ASSERT_EQ(lines.size(), 1u);
    // The quotes make the key match as a whole name rather than as part of a longer word.
    const std::string quotedKey = std::string("\"") + GetParam().key + "\"";
    EXPECT_NE(lines[0].find(quotedKey), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().value), std::string::npos) << lines[0];
    ClearLog();
    ExpectPreviousSettingsInForce();
}

// The names become part of the test names, so they must be unique and use letters and digits
// without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Table, RefusedSettingsTest, ::testing::ValuesIn(Refusals()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Works on the struct rather than the entry list: setting ddcFactor here makes Entries() send
// dataType 0 without the row saying so.
struct Accepted {
    const char* name;
    std::function<void(CardSettings&)> change;
};

void PrintTo(const Accepted& value, std::ostream* out) { *out << value.name; }

class AcceptedSettingsTest : public SettingsValidationTest, public ::testing::WithParamInterface<Accepted> {};

TEST_P(AcceptedSettingsTest, Accepted) {
    CardSettings settings;
    GetParam().change(settings);
    EXPECT_TRUE(WriteEntries(device_, settings.Entries()));
    // SetUp() ends with an empty log, so the single line comes from this write.
    EXPECT_EQ(LogLines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedSettingsTest,
                         ::testing::Values(Accepted{"externalReference", [](auto& s) { s.clockMode = 2; }},
                                           Accepted{"internalClockAndTrigger",
                                                    [](auto& s) {
                                                        s.clockMode = 0;
                                                        s.triggerMode = 0;
                                                    }},
                                           Accepted{"cardMaximumRate", [](auto& s) { s.sampleRate = 500e6; }},
                                           Accepted{"cardMinimumRateUntilStopped",
                                                    [](auto& s) {
                                                        s.sampleRate = 1.0;
                                                        // Needed with the 1.0 rate: the default 0.001 s
                                                        // would be 0.001 of a frame, which the card refuses
                                                        // as below one frame. Zero means the capture runs
                                                        // until it is stopped.
                                                        s.capSize = 0.0;
                                                    }},
                                           Accepted{"allFourChannels", [](auto& s) { s.chEnable = 0xF; }},
                                           Accepted{"largestDecimationAtNyquist",
                                                    [](auto& s) {
                                                        s.ddcFactor = 4096;
                                                        s.sampleRate = 500e6;
                                                        // Exactly half of 500e6, so the limit itself counts
                                                        // as allowed.
                                                        s.ddcFreq = 250e6;
                                                    }},
                                           Accepted{"untilStopped", [](auto& s) { s.capSize = 0.0; }},
                                           Accepted{"rawIgnoresDdcFreq", [](auto& s) { s.ddcFreq = 1e12; }},
                                           Accepted{"fileWithPath",
                                                    [](auto& s) {
                                                        s.capMode = 1;
                                                        // File mode needs a path; the refusal table has the
                                                        // same mode with an empty one. This test writes
                                                        // settings but never starts the card.
                                                        s.path = "/tmp/run";
                                                    }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace simtest
