// SPDX-License-Identifier: Apache-2.0
// The calls SoapySDR applications make, in their order: CubicSDR 0.2.7 (its SDRThread), gqrx 2.15.9
// through gr-osmosdr's Soapy source, and a second SoapyRemote client that re-sends the settings in
// force. What each step must do to a running stream: nothing, one restart of the card within the
// stream (its time goes on and one SOAPY_SDR_OVERFLOW tells the gap), or a new activation (time from 0).
//
// The card runs in real time and every stream's ring holds a minute, more than a test streams in all,
// so no block is ever dropped for a slow reader: every overflow seen is a restart's. Stream times are
// checked against the steady clock only as bounds that a slow machine cannot break (the card delivers
// no frame before its time).
#include <gtest/gtest.h>
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "SoapyCard.h"
#include "WaitUntil.h"

namespace {

// Plays tables of client calls against one running stream each and judges every step by what a
// reader then sees. Sequences() holds the calls with the effect expected of them; the
// parameterised test runs a step, lets StreamWatch read on, and compares the overflows counted
// before and after. StreamWatch carries the expected stream time from read to read, so a jump
// without an overflow fails as well. It has to be told of an activation before the activating call
// is made. The last test drives the same watch from a second thread while the main thread retunes.
constexpr double kRate = 100e3;              // 1000 frames per 10 ms block
constexpr double kFrequency = 100e6;         // inside 0.05e6 to 204.75e6, the range at this rate
constexpr const char* kMinuteOfRing = "60";  // buffer_seconds
// 20 ms at kRate, 10 ms at twice that. The watch's buffers hold 1000 frames, so one look takes at
// least two successful reads and checks the time across at least one seam.
constexpr std::size_t kFramesPerLook = 2000;

// kNone and kNewActivation both demand that no overflow is seen, kRestart exactly one.
// kNewActivation also sets the expected time back to 0. The overflow count is compared for the
// steps in whileStreaming only.
enum class Effect { kNone, kRestart, kNewActivation };

// The call text only labels failures. A step that starts the stream anew must be marked
// kNewActivation, or the watch goes on expecting the old stream's time.
struct Step {
    const char* call;
    std::function<void(SoapySDR::Device&, SoapySDR::Stream*)> run;
    Effect effect;
};

// The steps in beforeActivation must include the one that activates the stream, because the test
// reads data straight after them. An empty channel list is passed on as it is and read with a
// single buffer.
struct Sequence {
    const char* name;  // the test's name
    const char* client;
    const char* deviceArgs;
    std::vector<std::size_t> channels;
    std::vector<Step> beforeActivation;
    std::vector<Step> whileStreaming;
};

// The reader's view of one stream: reads go on where the last left off, and each overflow is counted.
class StreamWatch {
public:
    // The pointers are taken once, here, and handed to every readStream, so the buffers must not
    // be resized or reallocated afterwards.
    StreamWatch(SoapySDR::Device& device, SoapySDR::Stream* stream, std::size_t channels)
        : device_(device), stream_(stream), buffers_(channels, std::vector<std::complex<float>>(1000)) {
        for (auto& buffer : buffers_) pointers_.push_back(buffer.data());
    }

    // To be called just before activateStream: a clock mark taken too early only loosens the bound
    // in Read, while one taken too late could make a correct stream look ahead of the clock. The
    // overflow count is kept, so callers compare differences.
    void Activated() {
        activatedAt_ = std::chrono::steady_clock::now();
        expectedNs_ = 0;
        gapOpen_ = false;
    }

    // Reads until `frames` frames of data have come; each read's time must follow on the last, or lie
    // after it when an overflow came between.
    void Read(std::size_t frames) {
        // Asked anew on each call, since a step may have changed the rate since the last look.
        const double rate = device_.getSampleRate(SOAPY_SDR_RX, 0);
        std::size_t done = 0;
        // One deadline for the whole look. Timeouts are retried until it passes, so a slow start
        // is no failure but a dead stream is.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (done < frames) {
            // A failed ASSERT leaves only this method; the caller runs on with the failure
            // recorded.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no data after " << done << " frames";
            int flags = 0;
            long long timeNs = -1;
            // Asks for a full buffer whatever is still missing, so a look may take in more than
            // `frames`. The timeout is one second, in microseconds.
            const int result =
                device_.readStream(stream_, pointers_.data(), buffers_[0].size(), flags, timeNs, 1000000);
            if (result == SOAPY_SDR_TIMEOUT) continue;
            if (result == SOAPY_SDR_OVERFLOW) {
                ++overflows_;
                // An overflow brings no samples, so the check of the time waits for the next read
                // that does.
                gapOpen_ = true;
                continue;
            }
            ASSERT_GT(result, 0) << SoapySDR::errToStr(result);
            ASSERT_NE(flags & SOAPY_SDR_HAS_TIME, 0);
            if (gapOpen_) {
                EXPECT_GT(timeNs, expectedNs_) << "an overflow, and the time did not move on";
                // The time lost: data expected at 20,000,000 ns that arrives stamped 26,000,000 ns
                // gives 6,000,000.
                lastGapNs_ = timeNs - expectedNs_;
            } else {
                // Right after Activated() the expected time is 0, so this also checks that a new
                // activation counts from 0. The tolerance of 1 ns absorbs rounding to whole
                // nanoseconds.
                EXPECT_NEAR(static_cast<double>(timeNs), static_cast<double>(expectedNs_), 1.0)
                    << "the time does not follow on the read before, without an overflow";
            }
            gapOpen_ = false;
            // 1000 frames at 100e3 per second add 10,000,000 ns; at twice the rate they add
            // 5,000,000. Starting from the time just read keeps rounding errors from adding up.
            expectedNs_ = timeNs + std::llround(result * 1e9 / rate);
            // No frame comes before its time: the stream's time stays behind the clock since activation.
            const auto elapsed = std::chrono::steady_clock::now() - activatedAt_;
            EXPECT_LE(expectedNs_, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() +
                                       std::llround(0.01 * 1e9))  // a block's rounding
                << "the stream's time runs ahead of the clock";
            done += static_cast<std::size_t>(result);
        }
    }

    int Overflows() const { return overflows_; }
    long long LastGapNs() const { return lastGapNs_; }
    long long ExpectedNs() const { return expectedNs_; }

private:
    SoapySDR::Device& device_;
    SoapySDR::Stream* stream_;
    std::vector<std::vector<std::complex<float>>> buffers_;
    std::vector<void*> pointers_;
    std::chrono::steady_clock::time_point activatedAt_;
    // Stream time, in nanoseconds, that the next data must carry if nothing was lost.
    long long expectedNs_ = 0;
    // Set from an overflow until the next data arrives; meanwhile a jump forward in time is
    // allowed.
    bool gapOpen_ = false;
    int overflows_ = 0;
    long long lastGapNs_ = 0;
};

// GoogleTest finds this by argument lookup and prints the client's name for a parameter instead of
// its raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.client; }

void Deactivate(SoapySDR::Device& d, SoapySDR::Stream* s) { d.deactivateStream(s); }
void Activate(SoapySDR::Device& d, SoapySDR::Stream* s) { ASSERT_EQ(d.activateStream(s), 0); }

// A local static is built on first use, so the table is ready when the suite's instantiation asks
// for it, whatever the order of static initialisation.
const std::vector<Sequence>& Sequences() {
    using D = SoapySDR::Device;
    using S = SoapySDR::Stream*;
    // The order of steps matters, for each effect is relative to the state the earlier ones left.
    // In the first sequence the request for 1e9 follows a tuning of 101e6 and restarts the card;
    // the request for 2e9 straight after it must change nothing.
    static const std::vector<Sequence> sequences = {
        {"CubicSDR",
         "CubicSDR 0.2.7",
         "driver=vorn",
         {},  // CubicSDR's setupStream names no channel: channel 0
         {
             {"setSampleRate", [](D& d, S) { d.setSampleRate(SOAPY_SDR_RX, 0, kRate); }, Effect::kNone},
             {"setFrequency RF", [](D& d, S) { d.setFrequency(SOAPY_SDR_RX, 0, "RF", kFrequency); },
              Effect::kNone},
             {"hasFrequencyCorrection, hasDCOffsetMode and setDCOffsetMode on, hasGainMode",
              [](D& d, S) {
                  EXPECT_FALSE(d.hasFrequencyCorrection(SOAPY_SDR_RX, 0));
                  EXPECT_TRUE(d.hasDCOffsetMode(SOAPY_SDR_RX, 0));
                  d.setDCOffsetMode(SOAPY_SDR_RX, 0, true);  // CubicSDR then leaves DC to the device
                  EXPECT_FALSE(d.hasGainMode(SOAPY_SDR_RX, 0));
              },
              Effect::kNone},
             {"readSetting of each setting",
              [](D& d, S) {
                  // The values are not looked at: the step shows that every setting the device
                  // lists can be read without an exception.
                  for (const auto& setting : d.getSettingInfo()) d.readSetting(setting.key);
              },
              Effect::kNone},
             {"deactivateStream, setSampleRate, activateStream (its rate change, done once at start)",
              [](D& d, S s) {
                  // The stream has not been activated yet at this point, so deactivateStream is
                  // called on an idle stream; its result is ignored.
                  Deactivate(d, s);
                  d.setSampleRate(SOAPY_SDR_RX, 0, kRate);
                  Activate(d, s);
              },
              Effect::kNewActivation},
         },
         {
             {"getSampleRate, getStreamMTU",
              [](D& d, S s) {
                  EXPECT_DOUBLE_EQ(d.getSampleRate(SOAPY_SDR_RX, 0), kRate);
                  EXPECT_GT(d.getStreamMTU(s), 0u);
              },
              Effect::kNone},
             {"setFrequency RF, the same (an offset change re-sends it)",
              [](D& d, S) { d.setFrequency(SOAPY_SDR_RX, 0, "RF", kFrequency); }, Effect::kNone},
             {"setFrequency RF, a retune",
              [](D& d, S) { d.setFrequency(SOAPY_SDR_RX, 0, "RF", kFrequency + 1e6); }, Effect::kRestart},
             {"setFrequency RF beyond the range", [](D& d, S) { d.setFrequency(SOAPY_SDR_RX, 0, "RF", 1e9); },
              Effect::kRestart},
             {"setFrequency RF beyond the range again",
              [](D& d, S) { d.setFrequency(SOAPY_SDR_RX, 0, "RF", 2e9); }, Effect::kNone},
             {"setFrequency CORR", [](D& d, S) { d.setFrequency(SOAPY_SDR_RX, 0, "CORR", 1); },
              Effect::kNone},
             {"writeSetting trigger, the value in force",
              [](D& d, S) { d.writeSetting("trigger", d.readSetting("trigger")); }, Effect::kNone},
             {"deactivateStream, setSampleRate, activateStream (a new rate)",
              [](D& d, S s) {
                  // The rate changes while the stream is inactive, so no overflow may appear and
                  // time starts from 0. The gqrx sequence changes the rate on the running stream
                  // instead, and there one restart is expected.
                  Deactivate(d, s);
                  d.setSampleRate(SOAPY_SDR_RX, 0, 2 * kRate);
                  Activate(d, s);
              },
              Effect::kNewActivation},
         }},
        {"gqrx",
         "gqrx 2.15.9 (gr-osmosdr)",
         "driver=vorn,soapy=0",
         {0},
         {
             {"set_sample_rate", [](D& d, S) { d.setSampleRate(SOAPY_SDR_RX, 0, kRate); }, Effect::kNone},
             {"set_center_freq", [](D& d, S) { d.setFrequency(SOAPY_SDR_RX, 0, kFrequency); }, Effect::kNone},
             {"set_freq_corr 0", [](D& d, S) { d.setFrequencyCorrection(SOAPY_SDR_RX, 0, 0); },
              Effect::kNone},
             {"set_dc_offset_mode off",
              [](D& d, S) {
                  d.setDCOffsetMode(SOAPY_SDR_RX, 0, false);
                  d.setDCOffset(SOAPY_SDR_RX, 0, {});
              },
              Effect::kNone},
             {"set_gain_mode manual", [](D& d, S) { d.setGainMode(SOAPY_SDR_RX, 0, false); }, Effect::kNone},
             {"set_antenna", [](D& d, S) { d.setAntenna(SOAPY_SDR_RX, 0, ""); }, Effect::kNone},
             {"set_bandwidth 0: 0.75 of the rate, then 0",
              [](D& d, S) {
                  d.setBandwidth(SOAPY_SDR_RX, 0, 0.75 * kRate);
                  d.setBandwidth(SOAPY_SDR_RX, 0, 0);
                  // Neither value written is read back: after the 0 the bandwidth is 90 kHz, nine
                  // tenths of the 100 kHz rate.
                  EXPECT_DOUBLE_EQ(d.getBandwidth(SOAPY_SDR_RX, 0), 0.9 * kRate);
              },
              Effect::kNone},
             {"start", [](D& d, S s) { Activate(d, s); }, Effect::kNewActivation},
         },
         {
             {"set_center_freq, the same", [](D& d, S) { d.setFrequency(SOAPY_SDR_RX, 0, kFrequency); },
              Effect::kNone},
             {"set_center_freq, a retune",
              [](D& d, S) {
                  d.setFrequency(SOAPY_SDR_RX, 0, kFrequency - 2e6);
                  EXPECT_DOUBLE_EQ(d.getFrequency(SOAPY_SDR_RX, 0), kFrequency - 2e6);
              },
              Effect::kRestart},
             {"set_center_freq below 0",
              [](D& d, S) {
                  d.setFrequency(SOAPY_SDR_RX, 0, -5e6);
                  // Half the rate is 50 kHz, the lower end of the tuning range, so the request for
                  // -5e6 is held there. The tuning was 98e6 before, hence a restart.
                  EXPECT_DOUBLE_EQ(d.getFrequency(SOAPY_SDR_RX, 0), kRate / 2);
              },
              Effect::kRestart},
             {"set_freq_corr, set_gain_mode, set_antenna, set_bandwidth",
              [](D& d, S) {
                  // None of these may disturb the stream, even where the value differs from the
                  // one set earlier.
                  d.setFrequencyCorrection(SOAPY_SDR_RX, 0, 0);
                  d.setGainMode(SOAPY_SDR_RX, 0, false);
                  d.setGain(SOAPY_SDR_RX, 0, 20);
                  d.setAntenna(SOAPY_SDR_RX, 0, "");
                  d.setBandwidth(SOAPY_SDR_RX, 0, 0.75 * kRate);
              },
              Effect::kNone},
             {"set_sample_rate, the same", [](D& d, S) { d.setSampleRate(SOAPY_SDR_RX, 0, kRate); },
              Effect::kNone},
             {"set_sample_rate, another", [](D& d, S) { d.setSampleRate(SOAPY_SDR_RX, 0, 2 * kRate); },
              Effect::kRestart},
         }},
        {"SecondRemoteClient",
         "a second SoapyRemote client re-sending the settings",
         "driver=vorn",
         {0, 2},
         {
             {"setSampleRate, setFrequency",
              [](D& d, S) {
                  d.setSampleRate(SOAPY_SDR_RX, 0, kRate);
                  // Set through channel 0 alone, yet the later setFrequency through channel 1 must
                  // count as the same value.
                  d.setFrequency(SOAPY_SDR_RX, 0, kFrequency);
              },
              Effect::kNone},
             {"activateStream", [](D& d, S s) { Activate(d, s); }, Effect::kNewActivation},
         },
         {
             {"setSampleRate, the same", [](D& d, S) { d.setSampleRate(SOAPY_SDR_RX, 0, kRate); },
              Effect::kNone},
             {"setFrequency, the same", [](D& d, S) { d.setFrequency(SOAPY_SDR_RX, 1, kFrequency); },
              Effect::kNone},
             {"setClockSource, the same", [](D& d, S) { d.setClockSource("internal"); }, Effect::kNone},
             {"writeSetting trigger, the same", [](D& d, S) { d.writeSetting("trigger", "internal"); },
              Effect::kNone},
             {"activateStream again", [](D& d, S s) { Activate(d, s); }, Effect::kNone},
             {"setClockSource, another", [](D& d, S) { d.setClockSource("external"); }, Effect::kRestart},
         }},
    };
    return sequences;
}

// The card in real time: it delivers each block when its frames are due.
class RealTimeCard : public SoapyDevice {
protected:
    // Keeps the base fixture's SetUp from running for these tests.
    void SetUp() override {}
};

class ClientCallSequence : public RealTimeCard, public ::testing::WithParamInterface<Sequence> {};

TEST_P(ClientCallSequence, LeavesTheStreamAloneOrRestartsItAsOneStream) {
    const Sequence& sequence = GetParam();
    SCOPED_TRACE(sequence.client);
    auto device = MakeCard(sequence.deviceArgs);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, sequence.channels,
                                                   {{"buffer_seconds", kMinuteOfRing}});
    // Declared after the device, so it is destroyed first, while the device still exists.
    StreamGuard guard{*device, stream};
    // No named channel still means one channel of data, so at least one buffer is needed.
    StreamWatch watch(*device, stream, std::max<std::size_t>(1, sequence.channels.size()));
    for (const Step& step : sequence.beforeActivation) {
        SCOPED_TRACE(step.call);
        if (step.effect == Effect::kNewActivation) watch.Activated();
        step.run(*device, stream);
    }
    // Gets data flowing first, so that the next step acts on a stream known to run.
    watch.Read(kFramesPerLook);
    for (const Step& step : sequence.whileStreaming) {
        SCOPED_TRACE(step.call);
        const int overflows = watch.Overflows();
        if (step.effect == Effect::kNewActivation) watch.Activated();
        step.run(*device, stream);
        // An overflow shows only when it is read, so the look must come before the count is
        // compared. One that surfaced after the look would be charged to the following step.
        watch.Read(kFramesPerLook);
        EXPECT_EQ(watch.Overflows() - overflows, step.effect == Effect::kRestart ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientCallSequence, ::testing::ValuesIn(Sequences()),
                         [](const ::testing::TestParamInfo<Sequence>& test) {
                             return std::string(test.param.name);
                         });

// gqrx's threads: GNU Radio's reads on a thread of its own while the window retunes. Each retune is
// one overflow and a time that goes on; re-sending the frequency in force is none.
TEST_F(RealTimeCard, RetuningFromAnotherThreadWhileReadingIsOneOverflowPerRetune) {
    constexpr int kRetunes = 4;
    auto device = MakeCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    device->setFrequency(SOAPY_SDR_RX, 0, kFrequency);
    SoapySDR::Stream* stream =
        device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, {0}, {{"buffer_seconds", kMinuteOfRing}});
    StreamGuard guard{*device, stream};
    StreamWatch watch(*device, stream, 1);
    // From the start of the reader thread until its join, the watch belongs to that thread, as it
    // has no locking; the main thread sees only the atomics below.
    watch.Activated();
    ASSERT_EQ(device->activateStream(stream), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> overflows{0};
    std::atomic<std::size_t> frames{0};
    std::thread reader([&] {
        while (!stop) {
            watch.Read(500);
            // Stored before `frames` grows, so whoever sees the new frame count also sees the
            // overflows met on the way.
            overflows = watch.Overflows();
            // A lower bound, as Read may have taken more than 500.
            frames += 500;
        }
    });
    for (int retune = 0; retune < kRetunes; ++retune) {
        SCOPED_TRACE(retune);
        const std::size_t before = frames;
        device->setFrequency(SOAPY_SDR_RX, 0, kFrequency + retune * 1e6);  // the same, then the last retune's
        // Waits for 2000 more frames before the count is checked, giving an unwanted restart time
        // to show.
        EXPECT_TRUE(WaitUntil([&] { return frames >= before + kFramesPerLook; }));
        EXPECT_EQ(overflows, retune);
        device->setFrequency(SOAPY_SDR_RX, 0, kFrequency + (retune + 1) * 1e6);
        // Should one retune cause a second overflow, the check in the next round finds it.
        EXPECT_TRUE(WaitUntil([&] { return overflows == retune + 1; }));
    }
    // The last retune has no next round, so this look stands in for it.
    const std::size_t before = frames;
    EXPECT_TRUE(WaitUntil([&] { return frames >= before + kFramesPerLook; }));
    stop = true;
    // Only after the join may the main thread read the watch itself.
    reader.join();
    EXPECT_EQ(watch.Overflows(), kRetunes);
}

}  // namespace
