// SPDX-License-Identifier: Apache-2.0
// The module over the plug-in bound to the recording driver, which plays a driver the simulated card is
// not: one that goes on delivering after its Stop has returned, for as long as the test likes, and
// whose messages during a call the test chooses, with any level and wording. Run under ThreadSanitizer
// and AddressSanitizer, a ring emptied or freed while a late delivery is inside it is reported there.
#include <gtest/gtest.h>
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "RecordingDriver.h"
#include "SoapyCard.h"
#include "StdoutCapture.h"

namespace {

constexpr std::size_t kBlockFrames = 1000;
constexpr long kTimeoutUs = 1000000;

DevicePtr MakeRecordedCard() {
    recording::Reset();
    return MakeCard(std::string("driver=vorn,library=") + VORN_RECORDING_PLUGIN_FILE);
}

// Channel 0 alone: each frame one int16 I and Q, Q the complement of I, I the block's number.
std::vector<std::int16_t> BlockOf(int number) {
    std::vector<std::int16_t> block(2 * kBlockFrames);
    for (std::size_t frame = 0; frame < kBlockFrames; ++frame) {
        block[2 * frame] = static_cast<std::int16_t>(number & 0x3FFF);
        block[2 * frame + 1] = static_cast<std::int16_t>(~(number & 0x3FFF));
    }
    return block;
}

void Deliver(int number) {
    const std::vector<std::int16_t> block = BlockOf(number);
    const RMidFetchDataFunc fetch = recording::DataFunction();
    ASSERT_NE(fetch, nullptr);
    fetch(recording::Device(), 0, number, reinterpret_cast<const unsigned char*>(block.data()),
          static_cast<int>(block.size() * sizeof(std::int16_t)));
}

// The driver's thread: blocks one after another, numbered on, until told to end, whatever the module
// has stopped meanwhile.
class LateDriver {
public:
    LateDriver()
        : thread_([this] {
              for (int number = 0; !end_.load(); ++number) {
                  Deliver(number);
                  std::this_thread::yield();
              }
          }) {}
    ~LateDriver() {
        end_.store(true);
        thread_.join();
    }
    LateDriver(const LateDriver&) = delete;
    LateDriver& operator=(const LateDriver&) = delete;

private:
    std::atomic<bool> end_{false};
    std::thread thread_;
};

// Reads until data come; every frame read is one a block held (I and Q of one block, never torn).
void ExpectWholeFrames(SoapySDR::Device& device, SoapySDR::Stream* stream) {
    std::vector<std::int16_t> samples(2 * 4 * kBlockFrames);
    void* pointers[] = {samples.data()};
    int result = SOAPY_SDR_OVERFLOW;
    for (int attempt = 0; attempt < 50 && result <= 0; ++attempt) {
        int flags = 0;
        long long timeNs = 0;
        result = device.readStream(stream, pointers, samples.size() / 2, flags, timeNs, kTimeoutUs);
        ASSERT_TRUE(result > 0 || result == SOAPY_SDR_OVERFLOW || result == SOAPY_SDR_TIMEOUT)
            << SoapySDR::errToStr(result);
    }
    ASSERT_GT(result, 0) << "no data";
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(result); ++frame)
        ASSERT_EQ(samples[2 * frame + 1], static_cast<std::int16_t>(~samples[2 * frame]))
            << "frame " << frame;
}

// The driver delivers all along, through every stop: deactivations, activations, restarts that keep
// the ring and those that make a new one (rates a factor of four apart), the close. The module empties
// or frees a ring only after the deliveries inside it have left.
TEST(LateDelivery, TheRingIsTouchedOnlyAfterTheDeliveriesInsideItHaveEnded) {
    auto device = MakeRecordedCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, 1e6);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0});
    ASSERT_EQ(device->activateStream(stream), 0);
    {
        const LateDriver driver;
        for (int cycle = 0; cycle < 8; ++cycle) {
            SCOPED_TRACE(cycle);
            ExpectWholeFrames(*device, stream);
            device->deactivateStream(stream);
            ASSERT_EQ(device->activateStream(stream), 0);
            ExpectWholeFrames(*device, stream);
            device->setSampleRate(SOAPY_SDR_RX, 0, cycle % 2 == 0 ? 4e6 : 1e6);  // a new ring
            ExpectWholeFrames(*device, stream);
            device->setFrequency(SOAPY_SDR_RX, 0, 1e6 * (cycle + 1));  // the same ring emptied
        }
        device->closeStream(stream);  // DistoryCarder: the driver's blocks reach nothing any more
    }
}

// A block the driver delivers after Stop has returned reaches no ring: the next activation reads only
// its own acquisition's blocks.
TEST(LateDelivery, ABlockAfterTheStopIsNotReadInTheNextAcquisition) {
    auto device = MakeRecordedCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, 1e6);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0});
    StreamGuard guard{*device, stream};
    ASSERT_EQ(device->activateStream(stream), 0);
    Deliver(0);
    device->deactivateStream(stream);
    Deliver(1);  // late: the stream is stopped
    ASSERT_EQ(device->activateStream(stream), 0);
    Deliver(0);
    Deliver(1);
    std::vector<std::int16_t> samples(2 * 3 * kBlockFrames);
    void* pointers[] = {samples.data()};
    int flags = 0;
    long long timeNs = 0;
    ASSERT_EQ(device->readStream(stream, pointers, samples.size() / 2, flags, timeNs, kTimeoutUs),
              static_cast<int>(2 * kBlockFrames));
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[2 * kBlockFrames], 1);
    EXPECT_EQ(timeNs, 0);
}

// The plug-in prints the driver's messages without their level, so SetPara's answer alone decides what
// the lines it printed are: when it fails, all of them are its reason (errors, and the exception's
// text), whatever level and wording the driver gave them; when it succeeds, debug lines.
TEST(LateDelivery, SetParasAnswerDecidesWhatItsLinesAre) {
    struct Case {
        const char* what;
        bool accepted;
        recording::Message message;
    };
    // Messages whose level and wording say the opposite of the answer.
    const Case cases[] = {
        {"refused after information", false, {0, "RMidDriver: settings accepted"}},
        {"refused after a warning", false, {1, "RMidDriver: setting ignored"}},
        {"accepted after a refusal", true, {2, "RMidWriteParams: refused, bad rate"}},
        {"accepted after a level above it", true, {5, "RMidDriver: the card is on fire"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = MakeRecordedCard();
        SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0});
        StreamGuard guard{*device, stream};
        recording::Behaviour behaviour;
        behaviour.acceptParams = c.accepted;
        behaviour.duringWriteParams = c.message;
        recording::Reset(behaviour);
        const LogCapture log;
        const std::string line = "vorn: " + c.message.text;
        // The summary's trigger line, which the plug-in prints before the driver sees the settings.
        const std::string summary = "触发模式:\t内触发";
        if (c.accepted) {
            ASSERT_EQ(device->activateStream(stream), 0);
            EXPECT_TRUE(log.Has(SOAPY_SDR_DEBUG, line));
            EXPECT_TRUE(log.Has(SOAPY_SDR_DEBUG, summary));
            for (const LogCapture::Line& taken : log.Taken())
                EXPECT_GT(taken.level, SOAPY_SDR_WARNING) << taken.text;
            device->deactivateStream(stream);
            continue;
        }
        const std::string text = RefusedActivation(*device, stream);
        EXPECT_NE(text.find("the card refused the settings (SetPara 1): "), std::string::npos) << text;
        EXPECT_NE(text.find(c.message.text), std::string::npos) << text;
        EXPECT_NE(text.find(summary), std::string::npos) << text;
        EXPECT_TRUE(log.Has(SOAPY_SDR_ERROR, line));
        EXPECT_TRUE(log.Has(SOAPY_SDR_ERROR, summary));
        EXPECT_TRUE(recording::CallsOf("RMidStartADCard").empty());
    }
}

// Start is not captured: the driver's messages during it reach the host's standard output as the
// plug-in prints them, and a refused Start's error says that the reason is there.
TEST(LateDelivery, ARefusedStartsReasonIsOnStandardOutput) {
    auto device = MakeRecordedCard();
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0});
    StreamGuard guard{*device, stream};
    recording::Behaviour behaviour;
    behaviour.startResult = false;
    behaviour.duringStart = {2, "RMidStartADCard: refused, the card is busy"};
    recording::Reset(behaviour);
    const LogCapture log;
    StdoutCapture host;
    EXPECT_EQ(RefusedActivation(*device, stream),
              "vorn: the card did not start (Start false); the driver's reason is on standard output");
    EXPECT_EQ(host.Finish(), behaviour.duringStart.text + "\n");
    for (const LogCapture::Line& taken : log.Taken())
        EXPECT_EQ(taken.text.find(behaviour.duringStart.text), std::string::npos) << taken.text;
}

// Standard output is the host's during every card call but SetPara, which prints the summary the
// module logs: a driver call made from Start or Stop finds the host's own file, with what it wrote.
TEST(LateDelivery, StandardOutputIsCapturedOnlyAroundSetPara) {
    auto device = MakeRecordedCard();
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0});
    StreamGuard guard{*device, stream};
    recording::Reset();
    StdoutCapture host;
    const std::string text = "the host's own line\n";
    std::fputs(text.c_str(), stdout);
    ASSERT_EQ(device->activateStream(stream), 0);
    device->deactivateStream(stream);
    const std::string written = host.Finish();
    EXPECT_EQ(written, text);
    const auto size = static_cast<long long>(text.size());
    for (const char* function : {"RMidStartADCard", "RMidStopADCard"}) {
        const auto calls = recording::CallsOf(function);
        ASSERT_FALSE(calls.empty()) << function;
        for (const auto& call : calls) EXPECT_EQ(call.stdoutBytes, size) << function;
    }
    const auto writes = recording::CallsOf("RMidWriteParams");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].stdoutBytes, size) << "SetPara's summary is captured";
}

}  // namespace
