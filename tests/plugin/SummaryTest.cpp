// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PluginFixture.h"
#include "StdoutCapture.h"

namespace {

// Does nothing with its arguments. One case needs it so that a callback is set: three channels are
// then reported as four.
void Receive(int, const unsigned char*, int) {}

// GBK labels, as the console shows them.
const std::string kTrigger = "\xB4\xA5\xB7\xA2\xC4\xA3\xCA\xBD:\t";
// A hex escape takes in every hex digit after it. The colon ends the last escape here; text
// starting with 0-9 or a-f would be swallowed by it.
const std::string kClock = "\xCA\xB1\xD6\xD3\xC0\xE0\xD0\xCD:\t";
const std::string kRate = "\xCA\xB1\xD6\xD3\xC6\xB5\xC2\xCA:\t";
const std::string kChannels = "\xB2\xC9\xBC\xAF\xCD\xA8\xB5\xC0:\t";
const std::string kDdcFreq = "DDC\xC6\xB5\xC2\xCA:\t";
const std::string kFactor = "\xB3\xE9\xC8\xA1\xB1\xB6\xCA\xFD:\t";
const std::string kLength = "\xB2\xC9\xBC\xAF\xCA\xB1\xB3\xA4:\t";
// Holds the value as well as the label, since the same 1.25 is expected whatever the settings.
const std::string kFsb = "Fs / B\xCF\xB5\xCA\xFD:\t1.25";
const std::string kFile = "\xCE\xC4\xBC\xFE\xC3\xFB\xB3\xC6:\t";
const std::string kInternalTrigger = "\xC4\xDA\xB4\xA5\xB7\xA2";
const std::string kExternalTrigger = "\xCD\xE2\xB4\xA5\xB7\xA2";
const std::string kInternalClock = "\xC4\xDA\xCA\xB1\xD6\xD3";
const std::string kExternalClock = "\xCD\xE2\xCA\xB1\xD6\xD3";
const std::string kExternalReference = "\xCD\xE2\xB2\xCE\xBF\xBC";

class SummaryTest : public PluginTest {};

// Compares the whole output, so a line added, lost or moved fails as well as a wrong value.
TEST_F(SummaryTest, TenLinesExactly) {
    struct Case {
        Settings settings;
        std::string expected;
    };
    // Six significant digits are printed, so 1.234567e6 comes out as 1.23457e+06. With the
    // callback 3 channels become 4, and the mask is 15, four bits set.
    Settings streaming;
    streaming.callback = Receive;
    streaming.channelCount = 3;
    streaming.sampleRate = 1.234567e6;
    streaming.ddcFreq = 0.5;
    streaming.fileName = "D:\\data\\a.dat.dat";

    // Odd values are printed as they stand. Clock source 3 has no name and leaves its label bare,
    // trigger source 2 counts as external, and 32 channels set all 32 bits of the mask,
    // 4294967295.
    Settings oddValues;
    oddValues.clockSource = 3;
    oddValues.triggerSource = 2;
    oddValues.sampleRate = 1e8;
    oddValues.ddcFreq = 0;
    oddValues.ddcFactor = -7;
    oddValues.channelCount = 32;
    oddValues.captureLength = -1;

    // Without a callback 3 channels stay 3, mask 7. An empty file name is printed empty, not
    // replaced by run.dat.
    Settings external;
    external.clockSource = 1;
    external.triggerSource = 1;
    external.sampleRate = 250;
    external.ddcFreq = 2.5e6;
    external.channelCount = 3;
    external.fileName = "";

    Settings reference;
    reference.clockSource = 2;
    reference.channelCount = 0;

    const Case cases[] = {
        {streaming, kTrigger + kInternalTrigger + "\n" + kClock + kInternalClock + "\n" + kRate +
                        "1.23457e+06\n" + kChannels + "4\n" + kDdcFreq + "0.5\n" + kFactor + "8\n" + kLength +
                        "5\n" + kFsb + "\n" + kFile + "D:\\data\\a.dat.dat\n" + "chEnable:\t15\n"},
        {oddValues, kTrigger + kExternalTrigger + "\n" + kClock + "\n" + kRate + "1e+08\n" + kChannels +
                        "32\n" + kDdcFreq + "0\n" + kFactor + "-7\n" + kLength + "-1\n" + kFsb + "\n" +
                        kFile + "run.dat\n" + "chEnable:\t4294967295\n"},
        {external, kTrigger + kExternalTrigger + "\n" + kClock + kExternalClock + "\n" + kRate + "250\n" +
                       kChannels + "3\n" + kDdcFreq + "2.5e+06\n" + kFactor + "8\n" + kLength + "5\n" + kFsb +
                       "\n" + kFile + "\n" + "chEnable:\t7\n"},
        {reference, kTrigger + kInternalTrigger + "\n" + kClock + kExternalReference + "\n" + kRate +
                        "2.5e+08\n" + kChannels + "0\n" + kDdcFreq + "7e+07\n" + kFactor + "8\n" + kLength +
                        "5\n" + kFsb + "\n" + kFile + "run.dat\n" + "chEnable:\t0\n"},
    };
    CardInterface* card = OpenedCard();
    for (const Case& c : cases) {
        // Built anew for each case, before ApplyTo, so that it holds that case's lines alone.
        StdoutCapture output;
        c.settings.ApplyTo(*card);
        EXPECT_EQ(output.Finish(), c.expected);
    }
}

TEST_F(SummaryTest, CompleteBeforeTheDriverSeesAnything) {
    recording::Behaviour rejecting;
    rejecting.acceptParams = false;
    CardInterface* card = OpenedCard(rejecting);
    StdoutCapture output;
    Settings settings;
    EXPECT_EQ(settings.ApplyTo(*card), 1);
    const std::string printed = output.Finish();

    const std::vector<recording::Call> calls = recording::Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().function, "RMidAddParamAsInt");
    // As many bytes were out at the first driver call as at the end: the summary came whole before
    // it, and the refusal added nothing.
    EXPECT_EQ(calls.front().stdoutBytes, static_cast<long long>(printed.size()));
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 10);
}

}  // namespace
