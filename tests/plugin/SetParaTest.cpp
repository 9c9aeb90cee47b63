// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "PluginFixture.h"
#include "StdoutCapture.h"

namespace {

using Value = std::variant<int, double, std::string>;

struct Entry {
    std::string key;
    Value value;
    bool operator==(const Entry& other) const { return key == other.key && value == other.value; }
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    out << entry.key << "=";
    std::visit([&out](const auto& v) { out << v; }, entry.value);
    return out;
}

// The parameters the plug-in added, in call order.
std::vector<Entry> AddedEntries() {
    std::vector<Entry> entries;
    for (const recording::Call& call : recording::Calls()) {
        if (call.function == "RMidAddParamAsInt") entries.push_back({call.key, call.intValue});
        if (call.function == "RMidAddParamAsDouble") entries.push_back({call.key, call.doubleValue});
        if (call.function == "RMidAddParamAsString") entries.push_back({call.key, call.text});
    }
    return entries;
}

void Receive(int, const unsigned char*, int) {}

std::vector<Entry> ExpectedEntries(int clockMode, int triggerMode, double sampleRate, int mask,
                                   double ddcFreq, int ddcFactor, int dataType, int capMode, double capSize,
                                   const std::string& path) {
    return {{"clockMode", clockMode},
            {"triggerMode", triggerMode},
            {"sampleRate", sampleRate},
            {"chEnable", mask},
            {"ddcFreq", ddcFreq},
            {"ddcFactor", ddcFactor},
            {"fsbCoef", 0},
            {"dataType", dataType},
            {"capMode", capMode},
            {"capSize", capSize},
            {"path", path},
            {"divIQ", 0},
            {"startMode", 0}};
}

class SetParaTest : public PluginTest {};

TEST_F(SetParaTest, TranslatesTheSettingsIntoThirteenParameters) {
    struct Case {
        Settings settings;
        std::vector<Entry> expected;
    };
    Settings streaming;
    streaming.callback = Receive;
    streaming.channelCount = 3;
    streaming.fileName = "D:\\data\\run1.dat";

    Settings recording;
    recording.clockSource = 1;
    recording.triggerSource = 1;
    recording.ddcFactor = 0;
    recording.channelCount = 3;
    recording.captureLength = -2;

    Settings unusual;
    unusual.clockSource = 7;
    unusual.triggerSource = 2;
    unusual.ddcFactor = -4;
    unusual.channelCount = 40;
    unusual.fileName = "a.data";

    Settings none;
    none.clockSource = 2;
    none.channelCount = 0;
    none.fileName = "";

    const Case cases[] = {
        {streaming, ExpectedEntries(1, 1, 250e6, 0xF, 70e6, 8, 0, 0, 5.0, "D:\\data\\run1")},
        {recording, ExpectedEntries(0, 0, 250e6, 0x7, 70e6, 0, 2, 1, -2.0, "run")},
        {unusual, ExpectedEntries(7, 2, 250e6, -1, 70e6, -4, 0, 1, 5.0, "aa")},
        {none, ExpectedEntries(2, 1, 250e6, 0, 70e6, 8, 0, 1, 5.0, "")},
    };
    for (const Case& c : cases) {
        CardInterface* card = OpenedCard();
        StdoutCapture quiet;
        EXPECT_EQ(c.settings.ApplyTo(*card), 0);
        EXPECT_EQ(AddedEntries(), c.expected);
    }
}

TEST_F(SetParaTest, WritesOneFreshBlockThenRegistersTheDataFunction) {
    CardInterface* card = OpenedCard();
    StdoutCapture quiet;
    for (int round = 0; round < 2; ++round) {
        recording::Reset();
        Settings settings;
        settings.callback = Receive;
        ASSERT_EQ(settings.ApplyTo(*card), 0);

        const std::vector<recording::Call> calls = recording::Calls();
        ASSERT_EQ(calls.size(), 15u);
        EXPECT_TRUE(calls.front().blockWasZero) << "round " << round;
        for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(calls[i].block, calls.front().block);
        EXPECT_EQ(calls[13].function, "RMidWriteParams");
        EXPECT_EQ(calls[13].device, recording::Device());
        EXPECT_EQ(calls[13].block, calls.front().block);
        const recording::Call& registration = calls[14];
        EXPECT_EQ(registration.function, "RMidSetADCardFetchDataCallback");
        EXPECT_EQ(registration.device, recording::Device());
        EXPECT_EQ(registration.intValue, 0);
        EXPECT_TRUE(registration.hasFunction);
        EXPECT_EQ(registration.count, 20);
        EXPECT_EQ(registration.size, 0xC00000);
    }
}

TEST_F(SetParaTest, RejectedBlockAnswersOneAndStillRegisters) {
    recording::Behaviour rejecting;
    rejecting.acceptParams = false;
    CardInterface* card = OpenedCard(rejecting);
    StdoutCapture quiet;
    Settings settings;
    settings.callback = Receive;
    EXPECT_EQ(settings.ApplyTo(*card), 1);
    const auto registrations = recording::CallsOf("RMidSetADCardFetchDataCallback");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_TRUE(registrations[0].hasFunction);
}

TEST_F(SetParaTest, WithoutCallbackTheEarlierCallbackStaysStored) {
    CardInterface* card = OpenedCard();
    StdoutCapture quiet;
    Settings streaming;
    streaming.callback = Receive;
    ASSERT_EQ(streaming.ApplyTo(*card), 0);
    recording::Reset();

    Settings toFile;
    ASSERT_EQ(toFile.ApplyTo(*card), 0);
    const auto registrations = recording::CallsOf("RMidSetADCardFetchDataCallback");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_FALSE(registrations[0].hasFunction);
    EXPECT_EQ(AddedEntries()[8], (Entry{"capMode", 1}));

    ASSERT_TRUE(card->Start());
    const auto starts = recording::CallsOf("RMidStartADCard");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].intValue, 0) << "the stored callback chooses the start flag";
}

TEST_F(SetParaTest, ANewCallbackReplacesTheStoredOne) {
    CardInterface* card = OpenedCard();
    StdoutCapture quiet;
    static int received;
    received = 0;
    Settings first;
    first.callback = [](int, const unsigned char*, int) { received = 1; };
    first.ApplyTo(*card);
    Settings second;
    second.callback = [](int, const unsigned char*, int) { received = 2; };
    second.ApplyTo(*card);
    ASSERT_TRUE(card->Start());
    recording::DataFunction()(recording::Device(), 0, 0, nullptr, 0);
    EXPECT_EQ(received, 2);
}

TEST_F(SetParaTest, FileNameWithNulWritesNoBlock) {
    CardInterface* card = OpenedCard();
    StdoutCapture output;
    Settings settings;
    settings.callback = Receive;
    settings.fileName = std::string("run\0x.dat", 9);
    EXPECT_EQ(settings.ApplyTo(*card), 1);
    const std::string printed = output.Finish();

    EXPECT_NE(printed.find(std::string(":\trun\0x.dat\n", 12)), std::string::npos)
        << "summary shows every byte";
    EXPECT_TRUE(AddedEntries().empty());
    EXPECT_TRUE(recording::CallsOf("RMidWriteParams").empty());
    const auto registrations = recording::CallsOf("RMidSetADCardFetchDataCallback");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_TRUE(registrations[0].hasFunction);
    EXPECT_EQ(recording::Calls().size(), 1u);

    // The callback was stored all the same.
    ASSERT_TRUE(card->Start());
    EXPECT_EQ(recording::CallsOf("RMidStartADCard").at(0).intValue, 0);
}

TEST_F(SetParaTest, BeforeOpenCardTheHandleIsNull) {
    CardInterface* card = CreateCarder();
    recording::Reset();
    StdoutCapture output;
    Settings settings;
    settings.ApplyTo(*card);
    EXPECT_FALSE(output.Finish().empty());
    EXPECT_EQ(recording::CallsOf("RMidWriteParams").at(0).device, nullptr);
    EXPECT_EQ(recording::CallsOf("RMidSetADCardFetchDataCallback").at(0).device, nullptr);
}

TEST_F(SetParaTest, LongFileNameReachesTheDriverWhole) {
    CardInterface* card = OpenedCard();
    StdoutCapture quiet;
    Settings settings;
    settings.fileName = std::string(5000, 'n') + ".dat";
    settings.ApplyTo(*card);
    EXPECT_EQ(AddedEntries()[10], (Entry{"path", std::string(5000, 'n')}));
}

}  // namespace
