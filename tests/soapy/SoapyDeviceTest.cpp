// SPDX-License-Identifier: Apache-2.0
// The module through SoapySDR's own factory over the simulated card: what a SoapySDR application sees.
#include <gtest/gtest.h>
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SoapyCard.h"
#include "StdoutCapture.h"
#include "WaitUntil.h"

namespace {

// Uses the module as an application would: make a device, set rate and frequency, set up and
// activate a stream, read, and tear down. Checks of the data rest on the simulated card's tones,
// which repeat after a known number of frames, and on the time that comes with each read. Faults
// are switched on through RMID_SIM_FAULTS, to see the module turn a refusal into an exception with
// a reason and survive a driver that delivers late or from several threads. Devices and streams
// are mostly held by guards, so a failed ASSERT still releases them, streams before their device.
constexpr double kRate = 1e6;
constexpr double kDdcFrequency = 100e6;  // far from 0, so that the real input's mirror is filtered away
constexpr long kTimeoutUs = 1000000;

// The simulated card's tone of a channel at this output rate and decimation (docs/simulator.md).
struct ToneGrid {
    std::size_t period;  // frames after which the stream repeats
    double rate;
    double Tone(std::size_t channel) const {
        // The tone is moved to a whole number of cycles per period. At 1 Msps with a period of
        // 2097 frames, channel 0 has 2097 / 16 = 131.06, so 131 cycles, which is about 62470 Hz.
        return std::round(static_cast<double>(period) * static_cast<double>(channel + 1) / 16.0) * rate /
               static_cast<double>(period);
    }
};

// Depends on the rate in force, so call it after setSampleRate. Decimation 500 gives 1048576 / 500
// = 2097 frames, within the limits of 1024 and 65536.
ToneGrid GridOf(const SoapySDR::Device& device) {
    const int decimation = std::stoi(device.readSetting("decimation"));
    const std::size_t period =
        std::clamp<std::size_t>((std::size_t{1} << 20) / static_cast<std::size_t>(decimation), 1024, 65536);
    return ToneGrid{period, device.getSampleRate(SOAPY_SDR_RX, 0)};
}

// Averages the samples after turning them back by `frequency`, so a complex tone of amplitude A
// gives A. With `count` equal to the period, every tone of the grid fits a whole number of cycles
// and the others cancel out. `samples` must hold at least `count` values.
double Magnitude(const std::vector<std::complex<float>>& samples, std::size_t count, double frequency,
                 double rate) {
    std::complex<double> sum = 0;
    for (std::size_t n = 0; n < count; ++n)
        sum += std::complex<double>(samples[n]) *
               std::polar(1.0, -2 * M_PI * frequency * static_cast<double>(n) / rate);
    return std::abs(sum) / static_cast<double>(count);
}

// Reads frames into the buffers, checking that every read carries a time that follows on the last.
template <typename Sample>
void ReadContiguous(SoapySDR::Device& device, SoapySDR::Stream* stream,
                    std::vector<std::vector<Sample>>& buffers, std::size_t frames, long long& nextTimeNs,
                    bool firstFromZero) {
    // Every buffer gets its full size up front, as reads write through raw pointers into it. A
    // failed ASSERT below returns only from this function; the calling test goes on.
    for (auto& buffer : buffers) buffer.assign(frames, Sample{});
    const double rate = device.getSampleRate(SOAPY_SDR_RX, 0);
    std::size_t done = 0;
    bool first = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done < frames) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no data after " << done << " frames";
        std::vector<void*> pointers;
        // Each channel's pointer moves on by the frames already read, so a short read is continued
        // where it ended.
        for (auto& buffer : buffers) pointers.push_back(buffer.data() + done);
        int flags = 0;
        long long timeNs = -1;
        const int result =
            device.readStream(stream, pointers.data(), frames - done, flags, timeNs, kTimeoutUs);
        // A timeout is not a failure in itself; the deadline ends a stream that stays silent.
        if (result == SOAPY_SDR_TIMEOUT) continue;
        ASSERT_GT(result, 0) << SoapySDR::errToStr(result) << " after " << done << " frames";
        ASSERT_NE(flags & SOAPY_SDR_HAS_TIME, 0);
        // Only a first read that need not start at zero goes unchecked, since there is nothing to
        // compare it with.
        if (!(first && !firstFromZero)) {
            const long long expected = first && firstFromZero ? 0 : nextTimeNs;
            ASSERT_NEAR(static_cast<double>(timeNs), static_cast<double>(expected), 1.0)
                << "after " << done << " frames";
        }
        first = false;
        done += static_cast<std::size_t>(result);
        // Goes through the frame number, rounded to a whole one, so that rates whose frames do not
        // last whole nanoseconds build up no error. At 1 Msps, a read of 500 frames at 3000000 ns
        // is frame 3000, and the next is due at 3500000 ns.
        nextTimeNs = std::llround(std::round(static_cast<double>(timeNs) * rate / 1e9 + result) * 1e9 / rate);
    }
}

TEST_F(SoapyDevice, ProbeDescribesFourReceiveChannelsOfOneDdc) {
    auto device = MakeCard();
    EXPECT_EQ(device->getDriverKey(), "vorn");
    EXPECT_EQ(device->getNumChannels(SOAPY_SDR_RX), 4u);
    EXPECT_EQ(device->getNumChannels(SOAPY_SDR_TX), 0u);
    EXPECT_EQ(device->getStreamFormats(SOAPY_SDR_RX, 3),
              (std::vector<std::string>{SOAPY_SDR_CS16, SOAPY_SDR_CF32}));
    double fullScale = 0;
    EXPECT_EQ(device->getNativeStreamFormat(SOAPY_SDR_RX, 0, fullScale), SOAPY_SDR_CS16);
    EXPECT_EQ(fullScale, 32768.0);
    EXPECT_EQ(device->listClockSources(), (std::vector<std::string>{"internal", "external", "reference"}));
    EXPECT_TRUE(device->listGains(SOAPY_SDR_RX, 0).empty());
    const auto settings = device->getSettingInfo();
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].key, "trigger");
    EXPECT_EQ(settings[0].options, (std::vector<std::string>{"internal", "external"}));
    // Ranges a client builds its controls and defaults from: the lowest rate is one whose blocks hold
    // 100 frames (osmocom_fft starts there), the list begins with it, and the bandwidth
    // range is an interval (osmocom_fft divides it into steps) holding the passband of the rate set.
    const auto rates = device->getSampleRateRange(SOAPY_SDR_RX, 0);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_DOUBLE_EQ(rates[0].maximum(), 250e6);
    EXPECT_DOUBLE_EQ(rates[0].minimum(), 10e3);
    const auto listed = device->listSampleRates(SOAPY_SDR_RX, 0);
    ASSERT_FALSE(listed.empty());
    EXPECT_DOUBLE_EQ(listed.front(), rates[0].minimum());
    for (const double rate : listed)
        EXPECT_TRUE(rate >= rates[0].minimum() && rate <= rates[0].maximum()) << rate;
    const auto bandwidths = device->getBandwidthRange(SOAPY_SDR_RX, 0);
    ASSERT_EQ(bandwidths.size(), 1u);
    EXPECT_DOUBLE_EQ(bandwidths[0].minimum(), 0.9 * rates[0].minimum());
    EXPECT_DOUBLE_EQ(bandwidths[0].maximum(), 0.9 * rates[0].maximum());
    for (const double rate : {rates[0].minimum(), 2e6, rates[0].maximum()}) {
        device->setSampleRate(SOAPY_SDR_RX, 0, rate);
        const double bandwidth = device->getBandwidth(SOAPY_SDR_RX, 0);
        EXPECT_TRUE(bandwidth >= bandwidths[0].minimum() && bandwidth <= bandwidths[0].maximum()) << rate;
    }
}

TEST_F(SoapyDevice, SampleRateChoosesTheLargestDecimationThatGivesItExactly) {
    struct Case {
        double rate;
        int decimation;
        double cardRate;
    };
    const Case cases[] = {
        {250e6, 2, 500e6},           {100e6, 5, 500e6},
        {30e6, 16, 480e6},           {1e6, 500, 500e6},
        {500e6 / 4096, 4096, 500e6}, {48e3, 4096, 196.608e6},
        {10e3, 4096, 40.96e6},       {333333.0, 1500, 499999500.0},
    };
    auto device = MakeCard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        device->setSampleRate(SOAPY_SDR_RX, 0, c.rate);
        EXPECT_DOUBLE_EQ(device->getSampleRate(SOAPY_SDR_RX, 2), c.rate);
        EXPECT_EQ(device->readSetting("decimation"), std::to_string(c.decimation));
        EXPECT_DOUBLE_EQ(std::stod(device->readSetting("card_sample_rate")), c.cardRate);
        EXPECT_DOUBLE_EQ(device->getBandwidth(SOAPY_SDR_RX, 0), 0.9 * c.rate);
        // The DDC's band, half the rate either side, within half the card's rate.
        EXPECT_DOUBLE_EQ(device->getFrequencyRange(SOAPY_SDR_RX, 0).at(0).minimum(), c.rate / 2);
        EXPECT_DOUBLE_EQ(device->getFrequencyRange(SOAPY_SDR_RX, 0).at(0).maximum(),
                         (c.cardRate - c.rate) / 2);
    }
}

TEST_F(SoapyDevice, BadInputIsRefusedWithAMessage) {
    auto device = MakeCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    SoapySDR::Device& d = *device;
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"channel 4", [&] { d.setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {4}); }},
        {"repeated channel",
         [&] {
             d.setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {1, 1});
         }},
        {"unknown format", [&] { d.setupStream(SOAPY_SDR_RX, "CS8", {0}); }},
        {"transmit stream", [&] { d.setupStream(SOAPY_SDR_TX, SOAPY_SDR_CS16, {0}); }},
        {"buffer of no time",
         [&] {
             d.setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0}, {{"buffer_seconds", "0"}});
         }},
        {"buffer not a number",
         [&] {
             d.setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0}, {{"buffer_seconds", "1s"}});
         }},
        {"rate 0", [&] { d.setSampleRate(SOAPY_SDR_RX, 0, 0); }},
        {"rate below 100 frames a block", [&] { d.setSampleRate(SOAPY_SDR_RX, 0, 9999); }},
        {"negative rate", [&] { d.setSampleRate(SOAPY_SDR_RX, 0, -1e6); }},
        {"rate above the card", [&] { d.setSampleRate(SOAPY_SDR_RX, 0, 250.1e6); }},
        {"rate NaN", [&] { d.setSampleRate(SOAPY_SDR_RX, 0, std::nan("")); }},
        {"rate on channel 7", [&] { d.setSampleRate(SOAPY_SDR_RX, 7, kRate); }},
        {"frequency NaN", [&] { d.setFrequency(SOAPY_SDR_RX, 0, std::nan("")); }},
        {"frequency on channel 4", [&] { d.setFrequency(SOAPY_SDR_RX, 4, "RF", 1e6); }},
        {"unknown setting", [&] { d.writeSetting("gain", "3"); }},
        {"unknown setting read", [&] { d.readSetting("gain"); }},
        {"unknown trigger", [&] { d.writeSetting("trigger", "software"); }},
        {"read-only setting", [&] { d.writeSetting("decimation", "4"); }},
        {"unknown clock", [&] { d.setClockSource("gps"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("vorn: "), std::string::npos) << error.what();
        }
    }
    // Nothing refused changed the device.
    EXPECT_DOUBLE_EQ(d.getSampleRate(SOAPY_SDR_RX, 0), kRate);
    EXPECT_EQ(d.getFrequency(SOAPY_SDR_RX, 0), kRate / 2);  // the low end of its range, where it starts
    EXPECT_EQ(d.readSetting("trigger"), "internal");
    EXPECT_EQ(d.getClockSource(), "internal");
}

// Clients pass their device arguments to setupStream too: the module takes the stream's own and logs
// the others, device arguments at debug level, anything else as a warning, and the stream runs.
TEST_F(SoapyDevice, StreamArgumentsItDoesNotKnowAreLoggedAndIgnored) {
    auto device = MakeCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    const LogCapture log;
    SoapySDR::Stream* stream = device->setupStream(
        SOAPY_SDR_RX, SOAPY_SDR_CF32, {0},
        {{"driver", "vorn"}, {"soapy", "0"}, {"bufer_seconds", "2"}, {"buffer_seconds", "0.5"}});
    StreamGuard guard{*device, stream};
    EXPECT_TRUE(log.Has(SOAPY_SDR_DEBUG, "driver=vorn ignored"));
    EXPECT_TRUE(log.Has(SOAPY_SDR_DEBUG, "soapy=0 ignored"));
    EXPECT_TRUE(log.Has(SOAPY_SDR_WARNING, "bufer_seconds=2 ignored"));
    ASSERT_EQ(device->activateStream(stream), 0);
    std::vector<std::vector<std::complex<float>>> buffers(1);
    long long nextTimeNs = 0;
    ReadContiguous(*device, stream, buffers, 20000, nextTimeNs, true);
}

// Each stream call takes the open stream's handle only. Any other (none, another object, a closed
// stream's) is refused: the control calls throw std::invalid_argument, readStream returns
// SOAPY_SDR_STREAM_ERROR (a reader learns it from the result, as when its stream is closed under it).
// The open stream goes on as before.
TEST_F(SoapyDevice, EveryStreamCallRefusesAHandleThatIsNotTheOpenStreams) {
    auto device = MakeCard();
    SoapySDR::Device& d = *device;
    using S = SoapySDR::Stream*;
    std::vector<std::uint32_t> buffer(1000);
    void* pointers[] = {buffer.data()};
    const auto read = [&](S s) {
        int flags = SOAPY_SDR_HAS_TIME;
        long long timeNs = 0;
        const int result = d.readStream(s, pointers, buffer.size(), flags, timeNs, 100000);
        if (result == SOAPY_SDR_STREAM_ERROR) {
            EXPECT_EQ(flags, 0);
        }
        return result;
    };
    const std::pair<const char*, std::function<void(S)>> controlCalls[] = {
        {"closeStream", [&](S s) { d.closeStream(s); }},
        {"getStreamMTU", [&](S s) { d.getStreamMTU(s); }},
        {"activateStream", [&](S s) { d.activateStream(s); }},
        {"deactivateStream", [&](S s) { d.deactivateStream(s); }},
    };
    const auto expectRefused = [&](S s) {
        for (const auto& [what, call] : controlCalls) {
            SCOPED_TRACE(what);
            try {
                call(s);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& error) {
                EXPECT_NE(std::string(error.what()).find("not a stream of this device"), std::string::npos)
                    << error.what();
            }
        }
        EXPECT_EQ(read(s), SOAPY_SDR_STREAM_ERROR);
    };
    int notAStream = 0;
    S const foreign = reinterpret_cast<S>(&notAStream);
    S const closed = d.setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0});
    d.closeStream(closed);
    {
        SCOPED_TRACE("no stream open");
        for (S s : {S{nullptr}, foreign, closed}) expectRefused(s);
    }
    // A closed stream's handle is left out here: the open stream may have its address.
    S const open = d.setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {1});
    StreamGuard guard{d, open};
    ASSERT_EQ(d.activateStream(open), 0);
    {
        SCOPED_TRACE("a stream open and active");
        for (S s : {S{nullptr}, foreign}) expectRefused(s);
    }
    EXPECT_EQ(d.getStreamMTU(open), 65536u);
    int result = SOAPY_SDR_TIMEOUT;
    for (int i = 0; i < 20 && result == SOAPY_SDR_TIMEOUT; ++i) result = read(open);
    EXPECT_GT(result, 0) << SoapySDR::errToStr(result);
}

// The DDC is the "RF" element SoapySDR's clients tune, also under the name "DDC". Elements the card does
// not have are logged as warnings and left alone; a frequency outside the range is tuned to its nearest
// end with a warning; getFrequency reads back what the card runs.
TEST_F(SoapyDevice, TheDdcIsTheRfElementAndOtherElementsAndRangesDoNotThrow) {
    struct Case {
        const char* what;
        std::function<void(SoapySDR::Device&)> call;
        double tuned;         // the DDC frequency afterwards (it was 30e6)
        const char* warning;  // text of the warning, or null for none
    };
    const Case cases[] = {
        {"overall", [](SoapySDR::Device& d) { d.setFrequency(SOAPY_SDR_RX, 0, 20e6); }, 20e6, nullptr},
        {"RF", [](SoapySDR::Device& d) { d.setFrequency(SOAPY_SDR_RX, 1, "RF", 35e6); }, 35e6, nullptr},
        {"DDC", [](SoapySDR::Device& d) { d.setFrequency(SOAPY_SDR_RX, 3, "DDC", 40e6); }, 40e6, nullptr},
        {"CORR", [](SoapySDR::Device& d) { d.setFrequency(SOAPY_SDR_RX, 0, "CORR", 5); }, 30e6, "\"CORR\""},
        {"BB", [](SoapySDR::Device& d) { d.setFrequency(SOAPY_SDR_RX, 0, "BB", 1e3); }, 30e6, "\"BB\""},
        {"tuning argument",
         [](SoapySDR::Device& d) {
             d.setFrequency(SOAPY_SDR_RX, 0, "RF", 50e6, {{"OFFSET", "1e6"}});
         },
         50e6, "OFFSET=1e6"},
        {"negative", [](SoapySDR::Device& d) { d.setFrequency(SOAPY_SDR_RX, 0, -1.0); }, 0.5e6,
         "tuned to 500000 Hz"},
        {"below half the rate", [](SoapySDR::Device& d) { d.setFrequency(SOAPY_SDR_RX, 0, 0.2e6); }, 0.5e6,
         "tuned to 500000 Hz"},
        {"above half the card's rate",
         [](SoapySDR::Device& d) { d.setFrequency(SOAPY_SDR_RX, 0, "RF", 433e6); }, 249.5e6,
         "tuned to 249500000 Hz"},
        {"a rate whose range ends below the frequency",
         [](SoapySDR::Device& d) { d.setSampleRate(SOAPY_SDR_RX, 0, 10e3); },  // card at 40.96e6
         20.475e6, "moves from 30000000 Hz to 20475000 Hz"},
    };
    auto device = MakeCard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
        device->setFrequency(SOAPY_SDR_RX, 0, 30e6);
        const LogCapture log;
        c.call(*device);
        EXPECT_DOUBLE_EQ(device->getFrequency(SOAPY_SDR_RX, 2), c.tuned);
        EXPECT_DOUBLE_EQ(device->getFrequency(SOAPY_SDR_RX, 0, "RF"), c.tuned);
        EXPECT_DOUBLE_EQ(device->getFrequency(SOAPY_SDR_RX, 0, "DDC"), c.tuned);
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.Has(SOAPY_SDR_WARNING, c.warning));
        }
        // A retune is a debug line.
        for (const auto& line : log.Taken())
            EXPECT_TRUE(c.warning != nullptr || line.level > SOAPY_SDR_INFO) << line.text;
    }
    {
        device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
        const LogCapture log;
        device->setFrequency(SOAPY_SDR_RX, 0, 145480940.5);
        EXPECT_TRUE(log.Has(SOAPY_SDR_DEBUG, "DDC frequency 145480940.5 Hz")) << "printed exactly";
    }
    EXPECT_EQ(device->listFrequencies(SOAPY_SDR_RX, 0), std::vector<std::string>{"RF"});
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    const LogCapture log;
    EXPECT_EQ(device->getFrequency(SOAPY_SDR_RX, 0, "CORR"), 0.0);
    EXPECT_TRUE(device->getFrequencyRange(SOAPY_SDR_RX, 0, "CORR").empty());
    EXPECT_DOUBLE_EQ(device->getFrequencyRange(SOAPY_SDR_RX, 0, "RF").at(0).maximum(), 249.5e6);
    EXPECT_TRUE(log.Has(SOAPY_SDR_WARNING, "\"CORR\""));
}

// What the card cannot honour but applications call without asking (gr-osmosdr for gqrx: a bandwidth of
// 0.75 of the rate, gain, gain mode, antenna, DC offset, IQ balance, frequency correction): accepted,
// changing nothing, with SoapySDR's defaults read back and nothing above debug level logged.
TEST_F(SoapyDevice, CallsTheCardCannotHonourAreHarmlessNoOps) {
    struct Case {
        const char* what;
        std::function<void(SoapySDR::Device&)> call;
    };
    const Case cases[] = {
        {"bandwidth 0.75 of the rate",
         [](SoapySDR::Device& d) { d.setBandwidth(SOAPY_SDR_RX, 0, 0.75 * kRate); }},
        {"bandwidth 0", [](SoapySDR::Device& d) { d.setBandwidth(SOAPY_SDR_RX, 1, 0); }},
        {"bandwidth wider than the rate", [](SoapySDR::Device& d) { d.setBandwidth(SOAPY_SDR_RX, 0, 8e6); }},
        {"bandwidth of the passband",
         [](SoapySDR::Device& d) { d.setBandwidth(SOAPY_SDR_RX, 0, 0.9 * kRate); }},
        {"overall gain", [](SoapySDR::Device& d) { d.setGain(SOAPY_SDR_RX, 0, 30); }},
        {"named gain", [](SoapySDR::Device& d) { d.setGain(SOAPY_SDR_RX, 0, "LNA", 10); }},
        {"automatic gain", [](SoapySDR::Device& d) { d.setGainMode(SOAPY_SDR_RX, 0, true); }},
        {"antenna", [](SoapySDR::Device& d) { d.setAntenna(SOAPY_SDR_RX, 0, "RX"); }},
        {"no antenna", [](SoapySDR::Device& d) { d.setAntenna(SOAPY_SDR_RX, 0, ""); }},
        {"DC offset",
         [](SoapySDR::Device& d) {
             d.setDCOffset(SOAPY_SDR_RX, 0, {0.1, 0.1});
         }},
        {"IQ balance",
         [](SoapySDR::Device& d) {
             d.setIQBalance(SOAPY_SDR_RX, 0, {1, 0});
         }},
        {"frequency correction", [](SoapySDR::Device& d) { d.setFrequencyCorrection(SOAPY_SDR_RX, 0, 2.5); }},
    };
    auto device = MakeCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    device->setFrequency(SOAPY_SDR_RX, 0, kDdcFrequency);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LogCapture log;
        c.call(*device);
        for (const auto& line : log.Taken()) EXPECT_GE(line.level, SOAPY_SDR_DEBUG) << line.text;
        if (std::string(c.what).rfind("bandwidth", 0) == 0) {
            EXPECT_TRUE(log.Has(SOAPY_SDR_DEBUG, "noted"));
        }
        SoapySDR::Device& d = *device;
        EXPECT_DOUBLE_EQ(d.getSampleRate(SOAPY_SDR_RX, 0), kRate);
        EXPECT_DOUBLE_EQ(d.getFrequency(SOAPY_SDR_RX, 0), kDdcFrequency);
        EXPECT_DOUBLE_EQ(d.getBandwidth(SOAPY_SDR_RX, 0), 0.9 * kRate);
        EXPECT_TRUE(d.listGains(SOAPY_SDR_RX, 0).empty());
        EXPECT_EQ(d.getGain(SOAPY_SDR_RX, 0), 0.0);
        EXPECT_FALSE(d.hasGainMode(SOAPY_SDR_RX, 0));
        EXPECT_FALSE(d.getGainMode(SOAPY_SDR_RX, 0));
        EXPECT_TRUE(d.listAntennas(SOAPY_SDR_RX, 0).empty());
        EXPECT_EQ(d.getAntenna(SOAPY_SDR_RX, 0), "");
        EXPECT_FALSE(d.getDCOffsetMode(SOAPY_SDR_RX, 0));
        EXPECT_FALSE(d.hasDCOffset(SOAPY_SDR_RX, 0));
        EXPECT_EQ(d.getDCOffset(SOAPY_SDR_RX, 0), std::complex<double>());
        EXPECT_FALSE(d.hasIQBalance(SOAPY_SDR_RX, 0));
        EXPECT_FALSE(d.hasFrequencyCorrection(SOAPY_SDR_RX, 0));
        EXPECT_EQ(d.getFrequencyCorrection(SOAPY_SDR_RX, 0), 0.0);
    }
}

// Each channel of a stream carries its own tone at its place, whichever channels and in whatever order.
TEST_F(SoapyDevice, ChannelSubsetsCarryTheirOwnTonesInTheOrderAsked) {
    // Covers all channels, a single one, and orders that differ from the card's, where a module
    // that ignored the order would swap the buffers.
    const std::vector<std::vector<std::size_t>> subsets = {{0, 1, 2, 3}, {2}, {3, 0}, {1, 2, 0}};
    auto device = MakeCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    device->setFrequency(SOAPY_SDR_RX, 0, kDdcFrequency);
    const ToneGrid grid = GridOf(*device);
    for (const auto& channels : subsets) {
        SCOPED_TRACE(::testing::PrintToString(channels));
        SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, channels);
        // Closes the stream at the end of each pass; a device has one stream at a time, so the
        // next setupStream would throw otherwise.
        StreamGuard guard{*device, stream};
        ASSERT_EQ(device->activateStream(stream), 0);
        std::vector<std::vector<std::complex<float>>> buffers(channels.size());
        long long nextTimeNs = 0;
        // Time starts at 0 with each activation, hence the last argument. Four periods are read,
        // but the magnitudes below use the first.
        ReadContiguous(*device, stream, buffers, 4 * grid.period, nextTimeNs, true);
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const double own = Magnitude(buffers[k], grid.period, grid.Tone(channels[k]), grid.rate);
            // The tone has an amplitude of about 8000 in 16-bit units, which CF32 scales by 1 /
            // 32768 to about 0.244. The other tones must stay below a thirtieth of that, about
            // 0.008.
            EXPECT_NEAR(own, 8000.0 / 32768, 0.03) << "channel " << channels[k];
            for (std::size_t other = 0; other < 4; ++other) {
                if (other == channels[k]) continue;
                EXPECT_LT(Magnitude(buffers[k], grid.period, grid.Tone(other), grid.rate), own / 30)
                    << "channel " << channels[k] << " holds the tone of channel " << other;
            }
        }
        device->deactivateStream(stream);
    }
}

// Automatic DC removal is one mode for all channels, set before or while streaming, and leaves every
// channel's tone in place (the card's signal has no DC to remove: docs/simulator.md).
TEST_F(SoapyDevice, AutomaticDcRemovalIsOneModeAndKeepsTheTones) {
    auto device = MakeCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    device->setFrequency(SOAPY_SDR_RX, 0, kDdcFrequency);
    EXPECT_FALSE(device->getDCOffsetMode(SOAPY_SDR_RX, 0));
    device->setDCOffsetMode(SOAPY_SDR_RX, 1, true);
    EXPECT_TRUE(device->getDCOffsetMode(SOAPY_SDR_RX, 0));
    const ToneGrid grid = GridOf(*device);
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {2, 0});
    StreamGuard guard{*device, stream};
    ASSERT_EQ(device->activateStream(stream), 0);
    std::vector<std::vector<std::complex<std::int16_t>>> buffers(2);
    long long nextTimeNs = 0;
    ReadContiguous(*device, stream, buffers, 4 * grid.period, nextTimeNs, true);
    for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t channel = k == 0 ? 2 : 0;
        std::vector<std::complex<float>> samples;
        for (const auto& sample : buffers[k]) samples.emplace_back(sample.real(), sample.imag());
        EXPECT_NEAR(Magnitude(samples, grid.period, grid.Tone(channel), grid.rate), 8000, 800) << channel;
        EXPECT_LT(Magnitude(samples, grid.period, 0, grid.rate), 100) << "DC in channel " << channel;
    }
    device->setDCOffsetMode(SOAPY_SDR_RX, 0, false);
    EXPECT_FALSE(device->getDCOffsetMode(SOAPY_SDR_RX, 3));
}

TEST_F(SoapyDevice, Cs16AndCf32CarryTheSameSamples) {
    auto device = MakeCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    device->setFrequency(SOAPY_SDR_RX, 0, kDdcFrequency);
    // At 1 Msps this is 50 ms of signal, so the comparison runs across several of the card's
    // blocks.
    const std::size_t frames = 50000;
    std::vector<std::vector<std::int16_t>> cs16(2);
    std::vector<std::vector<std::complex<float>>> cf32(2);
    long long nextTimeNs = 0;
    {
        // Two int16 per element: read as pairs.
        std::vector<std::vector<std::complex<std::int16_t>>> pairs(2);
        SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {1, 3});
        // The inner scope closes this stream before the CF32 one is set up.
        StreamGuard guard{*device, stream};
        device->activateStream(stream);
        ReadContiguous(*device, stream, pairs, frames, nextTimeNs, true);
        for (std::size_t k = 0; k < 2; ++k)
            for (const auto& pair : pairs[k]) {
                // Flattened to I, Q, I, Q, so frame n is found at 2n and 2n + 1 below.
                cs16[k].push_back(pair.real());
                cs16[k].push_back(pair.imag());
            }
    }
    {
        // A second activation starts again at time 0 with the same settings, and the simulated
        // card then repeats the same samples, so the two captures can be compared frame by frame.
        SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, {1, 3});
        StreamGuard guard{*device, stream};
        device->activateStream(stream);
        ReadContiguous(*device, stream, cf32, frames, nextTimeNs, true);
    }
    for (std::size_t k = 0; k < 2; ++k) {
        std::size_t differing = 0;
        for (std::size_t n = 0; n < frames; ++n) {
            // Comparing floats for equality is exact here: every 16-bit value fits a float, and
            // 32768 is a power of two, so scaling loses no bits.
            if (cf32[k][n].real() * 32768.0f != static_cast<float>(cs16[k][2 * n]) ||
                cf32[k][n].imag() * 32768.0f != static_cast<float>(cs16[k][2 * n + 1]))
                ++differing;
        }
        EXPECT_EQ(differing, 0u) << "buffer " << k;
    }
}

// A reader that falls behind by more than its ring holds loses whole blocks: each gap is told by one
// overflow, and the data after it carry a time moved on by the frames lost and are the frames of that
// time. The card does not wait for the reader, so the ring fills and drops while the reader pauses;
// a pause in which the card got no turn is simply followed by another, and how many blocks are lost
// is the machine's, not judged. The stream repeats every 2097 frames and a block holds 10000, so a
// time off by any number of blocks below 2097 shows in the data.
TEST_F(SoapyDevice, AReaderThatFallsBehindGetsOneOverflowPerGapAndTheTimeOfTheFramesAfterIt) {
    constexpr long long kNsPerFrame = 1000;    // at kRate
    constexpr long long kBlockFrames = 10000;  // the card's blocks of 10 ms
    constexpr long long kRingFrames = 50000;   // buffer_seconds 0.05
    auto device = MakeCard();
    device->setSampleRate(SOAPY_SDR_RX, 0, kRate);
    device->setFrequency(SOAPY_SDR_RX, 0, kDdcFrequency);
    const ToneGrid grid = GridOf(*device);
    SoapySDR::Stream* stream =
        device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0}, {{"buffer_seconds", "0.05"}});
    StreamGuard guard{*device, stream};
    // From here the card fills the ring whether or not anything is read.
    ASSERT_EQ(device->activateStream(stream), 0);
    // One period from the start, inside the first block: the stream repeats it.
    std::vector<std::vector<std::uint32_t>> reference(1);
    long long nextTimeNs = 0;
    ReadContiguous(*device, stream, reference, grid.period, nextTimeNs, true);

    std::vector<std::uint32_t> buffer(1000);
    void* pointers[] = {buffer.data()};
    auto nextFrame = static_cast<long long>(grid.period);
    int gaps = 0;
    bool gapTold = false;  // the last read returned the overflow
    // Starts at the threshold, not above it: the first read goes through without a pause, and the
    // first pause follows it.
    long long readSincePause = kRingFrames + kBlockFrames;
    long long readAfterGap = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Goes on for three blocks' worth of frames after the first gap, to see that reading is in
    // step again and not just right once.
    while (gaps == 0 || readAfterGap < 3 * kBlockFrames) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << gaps << " gaps, " << readAfterGap << " frames after";
        // More than the ring held read since the last pause and no gap: the card did not run during
        // the pause. The reader pauses again.
        if (gaps == 0 && readSincePause > kRingFrames + kBlockFrames) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            readSincePause = 0;
        }
        int flags = 0;
        long long timeNs = -1;
        const int result = device->readStream(stream, pointers, buffer.size(), flags, timeNs, kTimeoutUs);
        // Says nothing about data, so it leaves gapTold and the expected frame as they are.
        if (result == SOAPY_SDR_TIMEOUT) continue;
        if (result == SOAPY_SDR_OVERFLOW) {
            ASSERT_FALSE(gapTold) << "a second overflow before any data";
            // The overflow comes as a result of its own, without frames; the next read with data
            // has to show the jump in time.
            gapTold = true;
            ++gaps;
            continue;
        }
        ASSERT_GT(result, 0) << SoapySDR::errToStr(result);
        ASSERT_NE(flags & SOAPY_SDR_HAS_TIME, 0);
        const long long frame = timeNs / kNsPerFrame;
        ASSERT_EQ(timeNs, frame * kNsPerFrame) << "not the time of a frame";
        if (gapTold) {
            ASSERT_GT(frame, nextFrame) << "an overflow, and no frames missing";
            // With nextFrame at 20000, data at 50000 mean three blocks lost; 45000 would mean that
            // part of a block had gone.
            ASSERT_EQ((frame - nextFrame) % kBlockFrames, 0)
                << "not whole blocks lost: " << frame - nextFrame;
        } else {
            ASSERT_EQ(frame, nextFrame) << "frames missing without an overflow";
        }
        std::size_t differing = 0;
        for (int n = 0; n < result; ++n) {
            // The time alone chooses the reference frame: frame 30000 is place 30000 - 14 * 2097 =
            // 642. A time wrong by one block would be 1612 places off and the words would differ.
            const auto at = static_cast<std::size_t>(frame + n) % grid.period;
            if (buffer[static_cast<std::size_t>(n)] != reference[0][at]) ++differing;
        }
        ASSERT_EQ(differing, 0u) << "the data at frame " << frame << (gapTold ? ", after a gap," : "")
                                 << " are not those of their time";
        nextFrame = frame + result;
        gapTold = false;
        readSincePause += result;
        // Starts counting with the first data after the first gap.
        if (gaps > 0) readAfterGap += result;
    }
}

TEST_F(SoapyDevice, ReadingAnInactiveStreamWaitsItsTimeout) {
    auto device = MakeCard();
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0});
    StreamGuard guard{*device, stream};
    std::vector<std::uint32_t> buffer(1000);
    void* pointers[] = {buffer.data()};
    const auto readOnce = [&] {
        int flags = 0;
        long long timeNs = 0;
        const auto start = std::chrono::steady_clock::now();
        const int result = device->readStream(stream, pointers, buffer.size(), flags, timeNs, 100000);
        // Only the lower bound is checked, as a busy machine may wake late. An immediate return
        // would make a host that polls spin.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
        return result;
    };
    EXPECT_EQ(readOnce(), SOAPY_SDR_TIMEOUT);  // before activation
    device->activateStream(stream);
    int result = SOAPY_SDR_TIMEOUT;
    // Allows up to 20 timeouts of a second each, for a card that is slow to deliver its first
    // block.
    for (int i = 0; i < 20 && result == SOAPY_SDR_TIMEOUT; ++i) {
        int flags = 0;
        long long timeNs = 0;
        result = device->readStream(stream, pointers, buffer.size(), flags, timeNs, kTimeoutUs);
    }
    EXPECT_GT(result, 0);
    device->deactivateStream(stream);
    EXPECT_EQ(readOnce(), SOAPY_SDR_TIMEOUT);  // after deactivation, with data left unread
}

// The plug-in prints its summary of each SetPara and the driver's lines in GBK on standard output; in a
// SoapySDR host the lines of SetPara go to SoapySDR's logger instead, in UTF-8, at debug level when it
// succeeds. Start and Stop leave standard output alone: the driver's lines during them stay there.
TEST_F(SoapyDevice, TheCardsConsoleLinesGoToSoapysLoggerInUtf8) {
    auto device = MakeCard();
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0});
    StreamGuard guard{*device, stream};
    const LogCapture log;
    StdoutCapture stdoutCapture;
    ASSERT_EQ(device->activateStream(stream), 0);
    device->setFrequency(SOAPY_SDR_RX, 0, kDdcFrequency);  // a restart: a second summary
    device->deactivateStream(stream);
    const std::string printed = stdoutCapture.Finish();
    int summaries = 0;
    for (const auto& line : log.Taken()) {
        if (line.text.find("vorn: 触发模式:\t内触发") != std::string::npos) {
            ++summaries;
            EXPECT_EQ(line.level, SOAPY_SDR_DEBUG);
        }
    }
    EXPECT_EQ(summaries, 2);
    EXPECT_TRUE(log.Has(SOAPY_SDR_DEBUG, "vorn: RMidDriver: settings accepted"));
    EXPECT_EQ(printed.find("RMidDriver: settings accepted"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("\xB4\xA5\xB7\xA2\xC4\xA3\xCA\xBD"), std::string::npos) << printed;  // 触发模式
    EXPECT_NE(printed.find("RMidDriver: acquisition started"), std::string::npos) << printed;
    EXPECT_NE(printed.find("RMidDriver: acquisition ended"), std::string::npos) << printed;
}

// A refused SetPara's error carries every line it printed, the driver's refusal among them, and logs
// them as errors; a refused Start's error points to standard output, where the plug-in printed the
// driver's reason.
TEST_F(SoapyDevice, CardRefusalsBecomeErrorsWithTheDriversReason) {
    struct Case {
        const char* fault;
        const char* error;  // in the exception's text
        const char*
            reason;  // the driver's line: in the exception and logged as an error, or on standard output
        bool captured;
    };
    const Case cases[] = {
        {"refuse-params", "the card refused the settings (SetPara 1): ", "RMidWriteParams: refused", true},
        {"fail-start", "the card did not start (Start false); the driver's reason is on standard output",
         "RMidStartADCard: refused", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        auto device = MakeCard();
        SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0, 1});
        StreamGuard guard{*device, stream};
        SetEnvironment("RMID_SIM_FAULTS", c.fault);
        {
            const LogCapture log;
            StdoutCapture stdoutCapture;
            const std::string text = RefusedActivation(*device, stream);
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
            EXPECT_EQ(text.find(c.reason) != std::string::npos, c.captured) << text;
            const std::string printed = stdoutCapture.Finish();
            EXPECT_EQ(log.Has(SOAPY_SDR_ERROR, std::string("vorn: ") + c.reason), c.captured);
            EXPECT_EQ(printed.find(c.reason) != std::string::npos, !c.captured) << printed;
        }
        UnsetEnvironment("RMID_SIM_FAULTS");
        // The stream is not active, and the card takes the next activation.
        std::vector<std::uint32_t> buffer(100);
        void* pointers[] = {buffer.data(), buffer.data()};
        int flags = 0;
        long long timeNs = 0;
        EXPECT_EQ(device->readStream(stream, pointers, buffer.size(), flags, timeNs, 1000),
                  SOAPY_SDR_TIMEOUT);
        EXPECT_EQ(device->activateStream(stream), 0);
    }
}

TEST_F(SoapyDevice, NoCardMeansNoDeviceFoundAndAMakeThatSaysWhy) {
    SetEnvironment("RMID_SIM_FAULTS", "no-device");
    // Enumeration reports a missing card as an empty list; only make throws, as it has a caller to
    // tell.
    EXPECT_TRUE(SoapySDR::Device::enumerate("driver=vorn").empty());
    try {
        MakeCard();
        ADD_FAILURE() << "made";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no card answers"), std::string::npos) << error.what();
    }
    UnsetEnvironment("RMID_SIM_FAULTS");
    // With the fault gone, the card is found in the same process, so the earlier failure must not
    // be remembered.
    const auto found = SoapySDR::Device::enumerate("driver=vorn");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].at("serial"), "0");
    // The key appears only if the caller gave one; the next test has the other case.
    EXPECT_EQ(found[0].count("library"), 0u);
}

TEST_F(SoapyDevice, ALibraryArgumentIsEchoedAndABadOneSaysWhy) {
    const auto found = SoapySDR::Device::enumerate(std::string("driver=vorn,library=") + VORN_PLUGIN_FILE);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].at("library"), VORN_PLUGIN_FILE);
    // A library that cannot be loaded counts as no device in enumeration, while make below names
    // the path in its error.
    EXPECT_TRUE(SoapySDR::Device::enumerate("driver=vorn,library=/nonexistent/libVornCarder.so.1").empty());
    try {
        MakeCard("driver=vorn,library=/nonexistent/libVornCarder.so.1");
        ADD_FAILURE() << "made";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/libVornCarder.so.1"), std::string::npos)
            << error.what();
    }
    auto device = MakeCard(std::string("driver=vorn,library=") + VORN_PLUGIN_FILE);
    EXPECT_EQ(device->getHardwareInfo().at("plugin"), VORN_PLUGIN_FILE);
}

TEST_F(SoapyDevice, ASecondDeviceWhileOneIsOpenIsRefused) {
    auto device = MakeCard();
    try {
        // Different arguments get past SoapySDR's cache and reach the module, which has to refuse
        // the second device itself.
        MakeCard(std::string("driver=vorn,library=") + VORN_PLUGIN_FILE);
        ADD_FAILURE() << "a second device";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("already open"), std::string::npos) << error.what();
    }
    // The same arguments give the same device, as SoapySDR caches it.
    auto again = MakeCard();
    // Both holders now own one use of the device, and it is destroyed when the second gives it
    // back.
    EXPECT_EQ(again.get(), device.get());
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {0});
    // Another channel makes no difference: the device takes one stream at a time, and this one is
    // still open, though never activated.
    EXPECT_THROW(device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CS16, {1}), std::runtime_error);
    device->closeStream(stream);
}

// Ending a stream while another thread is in readStream, as SoapyRemote's server and GNU Radio do
// (their reader runs on a thread of its own): the reader gets an error or a timeout, never freed
// memory, and a reader that comes after the close gets an error. A reader waiting for an activation
// is held there by the test (its trace line says it waits); a reader of an active stream reads on
// until the end comes.
TEST_F(SoapyDevice, EndingAStreamWhileAnotherThreadReadsItIsSafe) {
    enum class Reader { kWaitingForActivation, kReading };
    enum class End { kClose, kDeactivateThenClose, kUnmake };
    struct Case {
        const char* what;
        Reader reader;
        End end;
    };
    const Case cases[] = {
        {"closeStream while a reader waits", Reader::kWaitingForActivation, End::kClose},
        {"unmake while a reader waits", Reader::kWaitingForActivation, End::kUnmake},
        {"closeStream while a reader reads", Reader::kReading, End::kClose},
        {"deactivateStream, then closeStream, while a reader reads", Reader::kReading,
         End::kDeactivateThenClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LogCapture log;
        auto device = MakeCard();
        SoapySDR::Device* d = device.get();
        SoapySDR::Stream* stream = d->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, {0, 1});
        if (c.reader == Reader::kReading) {
            ASSERT_EQ(d->activateStream(stream), 0);
        }
        std::atomic<int> reads{0};
        std::atomic<int> timeouts{0};
        std::atomic<int> last{0};
        std::thread reader([&] {
            std::vector<std::complex<float>> a(5000), b(5000);
            void* pointers[] = {a.data(), b.data()};
            // A single wait, or reads until the stream is gone; 60 s only guard against a hang.
            const long timeoutUs = c.reader == Reader::kReading ? 100000 : 60000000;
            for (;;) {
                int flags = 0;
                long long timeNs = 0;
                const int result = d->readStream(stream, pointers, a.size(), flags, timeNs, timeoutUs);
                last = result;
                ++reads;
                if (result == SOAPY_SDR_TIMEOUT) ++timeouts;
                if (c.reader == Reader::kWaitingForActivation || result == SOAPY_SDR_STREAM_ERROR) return;
                EXPECT_TRUE(result > 0 || result == SOAPY_SDR_OVERFLOW || result == SOAPY_SDR_TIMEOUT)
                    << result;
            }
        });
        if (c.reader == Reader::kWaitingForActivation) {
            EXPECT_TRUE(WaitUntil([&] { return log.Has(SOAPY_SDR_TRACE, "waits up to"); }));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return reads >= 20; }));
        }
        switch (c.end) {
            case End::kClose:
                d->closeStream(stream);
                break;
            case End::kDeactivateThenClose:
                d->deactivateStream(stream);
                EXPECT_TRUE(WaitUntil([&] { return timeouts > 0; }));
                d->closeStream(stream);
                break;
            case End::kUnmake:
                device.reset();
                break;
        }
        reader.join();
        EXPECT_EQ(last, SOAPY_SDR_STREAM_ERROR);
        if (device) {
            // A reader that comes after the close.
            std::vector<std::complex<float>> a(10), b(10);
            void* pointers[] = {a.data(), b.data()};
            int flags = 0;
            long long timeNs = 0;
            EXPECT_EQ(d->readStream(stream, pointers, a.size(), flags, timeNs, 1000), SOAPY_SDR_STREAM_ERROR);
        }
    }
}

// Tearing down while the card delivers (without a pause between blocks, so every teardown meets one in
// flight), in every order a host may choose, also with a driver that delivers from several threads or
// after its stop.
TEST_F(SoapyDevice, TeardownWhileStreamingLeavesNoCallbackBehind) {
    const char* faults[] = {"", "multi-thread", "late-callbacks"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        // Set before the device is made, so the whole life of each device runs under the fault;
        // TearDown removes the last one.
        SetEnvironment("RMID_SIM_FAULTS", fault);
        // The format alternates by 2 and the kind of teardown by 3, so six cycles cover every
        // pairing and twelve run each twice.
        for (int cycle = 0; cycle < 12; ++cycle) {
            auto device = MakeCard();
            // 1 Msps: each cycle's ring (a second of four channels) stays small, so the cycles take
            // little time under the sanitizers on a small machine.
            device->setSampleRate(SOAPY_SDR_RX, 0, 1e6);
            // Held without a StreamGuard, because one case leaves the stream open for unmake and
            // the others close it themselves.
            SoapySDR::Stream* stream =
                device->setupStream(SOAPY_SDR_RX, cycle % 2 ? SOAPY_SDR_CF32 : SOAPY_SDR_CS16, {0, 2});
            ASSERT_EQ(device->activateStream(stream), 0);
            std::vector<std::complex<float>> a(20000), b(20000);
            // The buffers hold 8-byte samples, enough for CF32 and more than the 4-byte frames of
            // CS16 need.
            void* pointers[] = {a.data(), b.data()};
            int flags = 0;
            long long timeNs = 0;
            int got = SOAPY_SDR_TIMEOUT;
            for (int i = 0; i < 20 && got == SOAPY_SDR_TIMEOUT; ++i)
                got = device->readStream(stream, pointers, a.size(), flags, timeNs, kTimeoutUs);
            // An overflow is as good as data here: it also shows that blocks are flowing, which is
            // what the teardown needs.
            EXPECT_TRUE(got > 0 || got == SOAPY_SDR_OVERFLOW) << got;
            switch (cycle % 3) {
                case 0:  // unmade while active
                    // The device goes out of scope at the end of the cycle, so unmake has to stop
                    // the card and release the open stream.
                    break;
                case 1:  // closed while active
                    device->closeStream(stream);
                    break;
                default:  // deactivated, activated again, closed
                    device->deactivateStream(stream);
                    // Activating straight after a deactivation shows that no late block of the
                    // first run stands in the way of the second.
                    ASSERT_EQ(device->activateStream(stream), 0);
                    device->deactivateStream(stream);
                    device->closeStream(stream);
                    break;
            }
        }
    }
}

}  // namespace
