// SPDX-License-Identifier: Apache-2.0
#include "VornDevice.h"

#include <SoapySDR/Errors.h>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ParameterRules.h"

namespace vorn_soapy {
namespace {

// A word's position is the number kept in clockSource_ and passed on in Acquisition: "internal" is
// 0, "external" 1, "reference" 2. Reordering the list would change what the card is told.
const std::vector<std::string> kClockSources = {"internal", "external", "reference"};
const std::vector<std::string> kTriggerSources = {"internal", "external"};
constexpr const char* kTriggerKey = "trigger";
// Readable but not writable, like kDecimationKey: both report parts of rate_, which setSampleRate
// replaces.
constexpr const char* kCardRateKey = "card_sample_rate";
constexpr const char* kDecimationKey = "decimation";
// The one stream argument of the device itself; BufferSeconds refuses any other key that has no
// colon in it.
constexpr const char* kBufferSecondsKey = "buffer_seconds";
// The DDC is the channel's tuning element: "RF", the name SoapySDR gives the default element and
// clients ask for; "DDC" is the same element under the card's own name.
constexpr const char* kFrequencyName = "RF";
constexpr const char* kFrequencyAlias = "DDC";
constexpr double kDefaultRate = 1e6;
// Both bounds are themselves allowed. They appear again as plain text in the error message of
// BufferSeconds, which has to change with them.
constexpr double kBufferSecondsMin = 0.02;
constexpr double kBufferSecondsMax = 60;
// Used when the client gives no length. getStreamArgsInfo announces it as the text "1", so the two
// must stay equal.
constexpr double kDefaultBufferSeconds = 1;

// Whether a device holds the process's card.
std::mutex openMutex;
// Read and written under openMutex. It stands for the claim on the card, not for a finished open:
// it is already true while a constructor is still loading the library.
bool deviceOpen = false;

// Throws unless the direction is receive and the channel exists: with kChannelCount at 4, channel
// 3 passes and 4 does not. As size_t has no sign, a converted -1 becomes a huge number and is
// refused by the same test.
void CheckChannel(int direction, size_t channel) {
    if (direction != SOAPY_SDR_RX) throw std::invalid_argument("vorn: the card has receive channels only");
    if (channel >= kChannelCount)
        throw std::invalid_argument("vorn: channel " + std::to_string(channel) +
                                    " does not exist (channels 0 to 3)");
}

// The position returned doubles as the card's number for the source: "external" among the trigger
// words gives 1. The match is exact, so "External" throws, with the text "(internal, external)" at
// its end.
int IndexOf(const std::vector<std::string>& names, const std::string& name, const std::string& what) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) return static_cast<int>(found - names.begin());
    std::string choices;
    for (const auto& choice : names) choices += (choices.empty() ? "" : ", ") + choice;
    throw std::invalid_argument("vorn: unknown " + what + " \"" + name + "\" (" + choices + ")");
}

// Whether name is the DDC's element. Any other is logged and left alone: applications tune the
// elements they know of ("CORR", "BB", ...) without asking and without a try.
bool IsTuningElement(const std::string& name, const char* call) {
    if (name == kFrequencyName || name == kFrequencyAlias) return true;
    SoapySDR::logf(SOAPY_SDR_WARNING,
                   "vorn: %s: the card has no frequency element \"%s\" (its DDC is \"%s\"); ignored", call,
                   name.c_str(), kFrequencyName);
    // Not an exception: each caller turns this into a harmless answer, which is no change, a
    // frequency of 0 or an empty range.
    return false;
}

// Accepts a text only when the whole of it is one finite number. "1.5s" is refused, since
// std::stod stops after 3 of its 4 characters, and "inf" parses but fails the finite test.
double ParseNumber(const std::string& key, const std::string& text) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        // std::stod throws both for text without a number and for one out of range such as
        // "1e999"; a zero here sends both to the one message below.
        used = 0;
    }
    // The test for 0 is needed beside the size test: for an empty text used and size are both 0,
    // and it would otherwise pass as the value 0.
    if (used == 0 || used != text.size() || !std::isfinite(value))
        throw std::invalid_argument("vorn: " + key + "=" + text + " is not a number");
    return value;
}

// Returns the channels in the order asked, which decides which stream buffer each one fills: {2,
// 0} stays {2, 0}. {1, 1} throws.
std::vector<size_t> CheckedChannels(const std::vector<size_t>& asked) {
    // An empty list means channel 0 alone, so the result has at least one channel.
    std::vector<size_t> channels = asked.empty() ? std::vector<size_t>{0} : asked;
    std::vector<bool> seen(kChannelCount, false);
    for (const size_t channel : channels) {
        // Has to come before seen is indexed, as operator[] of a vector does not check its range.
        CheckChannel(SOAPY_SDR_RX, channel);
        if (seen[channel])
            throw std::invalid_argument("vorn: channel " + std::to_string(channel) + " is asked twice");
        seen[channel] = true;
    }
    return channels;
}

// Gives the buffer length in seconds, or the default if the arguments do not name one. A misspelt
// key throws instead of silently leaving the default in force.
double BufferSeconds(const SoapySDR::Kwargs& args) {
    double seconds = kDefaultBufferSeconds;
    for (const auto& [key, value] : args) {
        // "layer:key" belongs to a layer between client and device (SoapyRemote's server passes on
        // its remote:mtu, remote:window, ...): not ours to judge.
        if (key.find(':') != std::string::npos) continue;
        if (key != kBufferSecondsKey)
            throw std::invalid_argument("vorn: unknown stream argument \"" + key + "\" (" +
                                        kBufferSecondsKey + ")");
        seconds = ParseNumber(key, value);
        // ParseNumber has already refused NaN, which would slip through both comparisons here.
        if (seconds < kBufferSecondsMin || seconds > kBufferSecondsMax)
            throw std::invalid_argument("vorn: " + std::string(kBufferSecondsKey) +
                                        " must lie between 0.02 and 60");
    }
    return seconds;
}

// The same rule serves the constructor and FindVorn, so a search and the device made from its
// result use the same library.
std::string LibraryOf(const SoapySDR::Kwargs& args) {
    const auto found = args.find("library");
    return found != args.end() ? found->second : kDefaultPlugin;
}

// Builds the result afresh instead of copying the query. Only "library" is carried over, since
// without it a later make would fall back to the default library and not the one that was probed.
SoapySDR::Kwargs DiscoveryArgs(const SoapySDR::Kwargs& args) {
    SoapySDR::Kwargs result = {{"label", "VornCarder digitizer, 4 channels with DDC"}, {"serial", "0"}};
    const auto library = args.find("library");
    if (library != args.end()) result["library"] = library->second;
    return result;
}

}  // namespace

// Takes the process's card first and opens it second. If either making or opening the host fails,
// the claim is returned and the caller sees the original exception.
VornDevice::VornDevice(const SoapySDR::Kwargs& args) : rate_(PlanRate(kDefaultRate)) {
    {
        // The block ends the lock before the slow part. The catch below locks the same mutex,
        // which would deadlock if it were still held.
        const std::lock_guard<std::mutex> lock(openMutex);
        if (deviceOpen)
            throw std::runtime_error(
                "vorn: the card is already open in this process (the plug-in drives one card per process); "
                "release the other device first");
        // Set ahead of Open so that two constructors running at once cannot both reach the card.
        deviceOpen = true;
    }
    try {
        host_ = std::make_unique<CardHost>(LibraryOf(args));
        host_->Open();
    } catch (...) {
        // Order matters: once deviceOpen is false another device may start opening the card, so
        // this host must be gone by then.
        host_.reset();
        const std::lock_guard<std::mutex> lock(openMutex);
        deviceOpen = false;
        throw;
    }
}

// A stream left open by the client is ended here as closeStream would do it, including the wait
// for readers that are still inside.
VornDevice::~VornDevice() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stream_) EndStream();
        // EndStream calls host_, so the host can go only after the stream.
        host_.reset();
    }
    // Taken after mutex_ has been released, so the two locks are not nested here, and the card is
    // offered again only when nothing of this device uses it.
    const std::lock_guard<std::mutex> lock(openMutex);
    deviceOpen = false;
}

// FindVorn asks this before it probes, because a probe would open a card that is already in use.
bool VornDevice::IsOpen() {
    const std::lock_guard<std::mutex> lock(openMutex);
    return deviceOpen;
}

std::string VornDevice::getDriverKey() const { return "vorn"; }
std::string VornDevice::getHardwareKey() const { return "VornCarder"; }

SoapySDR::Kwargs VornDevice::getHardwareInfo() const {
    return {{"plugin", host_->Library()},
            {"channels", std::to_string(kChannelCount)},
            {"ddc_frequency", "one for all channels"},
            {"card_sample_rate_max", std::to_string(kCardRateMax)},
            {"decimation", "2 to 4096"}};
}

size_t VornDevice::getNumChannels(int direction) const {
    // No exception for transmit, unlike CheckChannel: a count of 0 is the answer to that query.
    return direction == SOAPY_SDR_RX ? kChannelCount : 0;
}

SoapySDR::Kwargs VornDevice::getChannelInfo(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return {{"input", "channel " + std::to_string(channel)}, {"ddc", "shared by all channels"}};
}

bool VornDevice::getFullDuplex(int, size_t) const { return false; }

std::vector<std::string> VornDevice::getStreamFormats(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return {SOAPY_SDR_CS16, SOAPY_SDR_CF32};
}

std::string VornDevice::getNativeStreamFormat(int direction, size_t channel, double& fullScale) const {
    CheckChannel(direction, channel);
    // The value that stands for 1.0 in CS16 samples: a reading of 16384 is half of it, and comes
    // out as 0.5 in CF32.
    fullScale = kFullScale;
    return SOAPY_SDR_CS16;
}

SoapySDR::ArgInfoList VornDevice::getStreamArgsInfo(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    SoapySDR::ArgInfo seconds;
    seconds.key = kBufferSecondsKey;
    seconds.name = "Buffer length";
    seconds.description =
        "Seconds of the stream held for a reader that falls behind; beyond them blocks are dropped";
    seconds.units = "s";
    seconds.type = SoapySDR::ArgInfo::FLOAT;
    seconds.value = "1";
    seconds.range = SoapySDR::Range(kBufferSecondsMin, kBufferSecondsMax);
    return {seconds};
}

// Compares the address and does not look inside the object, so a stale handle can be tested. The
// caller must hold mutex_, which guards stream_.
RxStream* VornDevice::Check(SoapySDR::Stream* stream) const {
    auto* rx = reinterpret_cast<RxStream*>(stream);
    // The null test is not redundant: with no stream open stream_.get() is null too, and a null
    // handle would match it.
    if (rx == nullptr || rx != stream_.get())
        throw std::invalid_argument("vorn: not a stream of this device");
    return rx;
}

// The format, channels and arguments are all checked before the lock and before the card is
// touched, so a bad request throws without side effects.
SoapySDR::Stream* VornDevice::setupStream(int direction, const std::string& format,
                                          const std::vector<size_t>& channels, const SoapySDR::Kwargs& args) {
    if (direction != SOAPY_SDR_RX) throw std::invalid_argument("vorn: the card has receive channels only");
    const SampleFormat sampleFormat = ParseSampleFormat(format);
    std::vector<size_t> checked = CheckedChannels(channels);
    const double seconds = BufferSeconds(args);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stream_)
        throw std::runtime_error("vorn: the card has one stream at a time; close the other stream first");
    host_->Open();  // a closed stream gave the card object back
    // If this throws, stream_ stays empty and the gate stays shut, so a later setupStream can try
    // again.
    stream_ = std::make_unique<RxStream>(std::move(checked), sampleFormat, seconds);
    // Only now may readStream enter, as the gate must not admit a reader to a stream that is not
    // complete.
    readers_.Open(stream_.get());
    // The handle is the bare address of the stream. The device keeps ownership, so the handle ends
    // with closeStream or with the device.
    return reinterpret_cast<SoapySDR::Stream*>(stream_.get());
}

void VornDevice::closeStream(SoapySDR::Stream* stream) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Check(stream);
    EndStream();
}

// Needs mutex_ held and a stream in stream_. The order is the point: shut the gate, cut off the
// card's deliveries, wake and wait out the readers, and only then free the stream.
void VornDevice::EndStream() {
    // First of all, so that no new reader enters while the ones inside are being sent away.
    readers_.Close();
    StopAcquisition();
    // StopAcquisition returns early for a stream that is not active, so the target of the
    // deliveries is cleared here for that case too.
    RxStream::SetDelivering(nullptr);
    host_->Release();  // DistoryCarder: no callback runs into the stream's ring any more
    stream_->Close();  // readers waiting inside return
    // Must follow Close: a reader still waiting for samples would otherwise hold this up.
    // readStream uses the stream without mutex_, so this wait is what makes the next line
    // possible.
    readers_.WaitUntilEmpty();
    stream_.reset();
}

size_t VornDevice::getStreamMTU(SoapySDR::Stream* stream) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    Check(stream);
    return kStreamMtu;
}

int VornDevice::activateStream(SoapySDR::Stream* stream, int flags, long long, size_t numElems) {
    const std::lock_guard<std::mutex> lock(mutex_);
    RxStream* rx = Check(stream);
    // Neither a start at a given time nor a burst of a fixed length is offered. The refusal is an
    // error code, while a wrong handle throws from Check.
    if ((flags & SOAPY_SDR_HAS_TIME) != 0 || numElems != 0) return SOAPY_SDR_NOT_SUPPORTED;
    // A second activation leaves the running acquisition and its buffered samples alone, since
    // kNew would begin the stream afresh.
    if (rx->Active()) return 0;
    // If the start throws, the stream is left inactive and can be activated again.
    StartAcquisition(Start::kNew);
    return 0;
}

int VornDevice::deactivateStream(SoapySDR::Stream* stream, int flags, long long) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Check(stream);
    if ((flags & SOAPY_SDR_HAS_TIME) != 0) return SOAPY_SDR_NOT_SUPPORTED;
    // Does nothing on a stream that is not active, so deactivating twice also returns 0.
    StopAcquisition();
    return 0;
}

int VornDevice::readStream(SoapySDR::Stream* stream, void* const* buffs, size_t numElems, int& flags,
                           long long& timeNs, long timeoutUs) {
    // No control lock: the reader must not wait for an activation, nor hold one up. The gate keeps
    // the stream alive while the reader is inside.
    if (!readers_.Enter(stream)) {
        // A closed or foreign handle yields an error code rather than an exception, and flags is
        // cleared so the caller does not act on old ones.
        flags = 0;
        return SOAPY_SDR_STREAM_ERROR;
    }
    // Leaves the gate on every way out, an exception from Read included. A reader that was not
    // counted out would keep EndStream waiting for good.
    struct Leave {
        ReaderGate& gate;
        ~Leave() { gate.Leave(); }
    } leave{readers_};
    return reinterpret_cast<RxStream*>(stream)->Read(buffs, numElems, flags, timeNs, timeoutUs);
}

// Starts the card with the current settings, under mutex_ and with a stream present. kNew begins
// the stream afresh; kRestart continues it and uses stopped to tell it how long the pause was.
void VornDevice::StartAcquisition(Start start, std::chrono::steady_clock::time_point stopped) {
    RxStream& rx = *stream_;
    // The ring is laid out for this adjusted count, which may differ from the count the stream
    // needs. The acquisition below is given the unadjusted one.
    const int cardChannels = vorn::AdjustedChannelCount(rx.RequiredChannelCount(), true);
    // An acquisition still delivering after an earlier stop ends here, before the ring is emptied.
    host_->Stop();
    if (start == Start::kNew) {
        rx.Begin(rate_.OutputRate(), static_cast<std::size_t>(cardChannels));
    } else {
        rx.Continue(rate_.OutputRate(), static_cast<std::size_t>(cardChannels));
    }
    // After the ring is ready and before the card starts: earlier, a delivery could meet a ring
    // being reset; later, the first blocks would have nowhere to go.
    RxStream::SetDelivering(&rx);
    Acquisition acquisition;
    acquisition.clockSource = clockSource_;
    acquisition.triggerSource = triggerSource_;
    acquisition.ddcFrequency = frequency_;
    acquisition.sampleRate = rate_.cardRate;
    acquisition.decimation = rate_.decimation;
    acquisition.channelCount = rx.RequiredChannelCount();
    try {
        host_->Start(acquisition, &RxStream::Deliver);
    } catch (...) {
        // Undoes the start in the order of a stop: deliveries detached, card stopped, stream
        // marked inactive. This holds for a restart as well, so after a failed retune the client
        // has to activate the stream again.
        RxStream::SetDelivering(nullptr);
        host_->Stop();
        rx.SetActive(false);
        // Pairs with Continue when a restart fails; no pause is reported, as the acquisition does
        // not go on.
        rx.Resume(0);
        throw;
    }
    if (start == Start::kRestart) {
        // The pause in nanoseconds, from before the old acquisition was stopped until the new one
        // has started: 5 ms arrives as 5000000.
        rx.Resume(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - stopped)
                .count());
    }
    // Set last, so a start that fails does not pass for a running stream.
    rx.SetActive(true);
}

// Safe to call without a stream or twice, which EndStream relies on. Deliveries are detached
// before the card is stopped, so late blocks do not reach the ring.
void VornDevice::StopAcquisition() {
    if (!stream_ || !stream_->Active()) return;
    stream_->SetActive(false);
    RxStream::SetDelivering(nullptr);
    host_->Stop();
}

// Applies changed settings to a running stream; with none running they wait for the next
// activation. Setters must store the new value before calling it. Active stays true during the
// change, so to the client the stream remains activated.
void VornDevice::RestartIfActive() {
    if (!stream_ || !stream_->Active()) return;
    // Taken before the stop, so the pause given to Resume includes the time the card takes to
    // stop.
    const auto stopped = std::chrono::steady_clock::now();
    RxStream::SetDelivering(nullptr);
    host_->Stop();
    StartAcquisition(Start::kRestart, stopped);
}

void VornDevice::setSampleRate(int direction, size_t channel, double rate) {
    CheckChannel(direction, channel);
    const RatePlan plan = PlanRate(rate);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Compared with the old plan while it is still in rate_. Two requests that give the same card
    // rate and decimation do not cause a gap in the samples.
    const bool changed = plan.cardRate != rate_.cardRate || plan.decimation != rate_.decimation;
    // Only the upper end needs a look: setFrequency keeps the value at 0 or above, and 0 is the
    // lower end at any rate.
    if (frequency_ > plan.FrequencyMax()) {
        SoapySDR::logf(
            SOAPY_SDR_WARNING,
            "vorn: at %g samples/s the card samples at %g samples/s and its DDC frequency can be at "
            "most %g Hz; the DDC moves from %g Hz to %g Hz",
            rate, plan.cardRate, plan.FrequencyMax(), frequency_, plan.FrequencyMax());
        frequency_ = plan.FrequencyMax();
    }
    // Stored together with the moved frequency before the restart, so the new acquisition gets a
    // pair that fits.
    rate_ = plan;
    SoapySDR::logf(SOAPY_SDR_DEBUG, "vorn: %g samples/s: card at %g samples/s, DDC decimation %d", rate,
                   plan.cardRate, plan.decimation);
    if (changed) RestartIfActive();  // a lower rate that moved the frequency is a change of rate too
}

double VornDevice::getSampleRate(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    // May differ from the rate asked for, as it is computed from the plan; clients should read it
    // back after setting.
    return rate_.OutputRate();
}

std::vector<double> VornDevice::listSampleRates(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return {100e3, 250e3, 500e3, 1e6, 2e6, 2.5e6, 5e6, 10e6, 20e6, 25e6, 50e6, 100e6, 125e6, 250e6};
}

SoapySDR::RangeList VornDevice::getSampleRateRange(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return {SoapySDR::Range(kOutputRateMin, kOutputRateMax)};
}

void VornDevice::setFrequency(int direction, size_t channel, double frequency, const SoapySDR::Kwargs& args) {
    setFrequency(direction, channel, kFrequencyName, frequency, args);
}

void VornDevice::setFrequency(int direction, size_t channel, const std::string& name, double frequency,
                              const SoapySDR::Kwargs& args) {
    CheckChannel(direction, channel);
    // Leaves before the value is judged, so tuning an unknown element is harmless whatever the
    // frequency.
    if (!IsTuningElement(name, "setFrequency")) return;
    for (const auto& [key, value] : args)
        SoapySDR::logf(SOAPY_SDR_WARNING,
                       "vorn: setFrequency: tuning argument %s=%s ignored (the DDC takes none)", key.c_str(),
                       value.c_str());
    // Needed ahead of the clamp, which would pass a NaN through and quietly turn an infinity into
    // 0 or the maximum.
    if (!std::isfinite(frequency))
        throw std::invalid_argument("vorn: DDC frequency " + std::to_string(frequency) + " is not a number");
    const std::lock_guard<std::mutex> lock(mutex_);
    // Out of range, the nearest end: clients tune without a try and read the frequency back.
    const double tuned = std::clamp(frequency, 0.0, rate_.FrequencyMax());
    if (tuned != frequency)
        SoapySDR::logf(SOAPY_SDR_WARNING,
                       "vorn: DDC frequency %g Hz is outside 0 to %g Hz (half the card's sample rate of %g); "
                       "tuned to %g Hz",
                       frequency, rate_.FrequencyMax(), rate_.cardRate, tuned);
    // Checked against the clamped value, so repeating a request beyond the range does not restart
    // the card each time.
    if (frequency_ == tuned) return;
    SoapySDR::logf(SOAPY_SDR_INFO, "vorn: DDC frequency %g Hz, one for all channels", tuned);
    frequency_ = tuned;
    RestartIfActive();
}

double VornDevice::getFrequency(int direction, size_t channel) const {
    return getFrequency(direction, channel, kFrequencyName);
}

double VornDevice::getFrequency(int direction, size_t channel, const std::string& name) const {
    CheckChannel(direction, channel);
    if (!IsTuningElement(name, "getFrequency")) return 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    return frequency_;
}

std::vector<std::string> VornDevice::listFrequencies(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return {kFrequencyName};
}

SoapySDR::RangeList VornDevice::getFrequencyRange(int direction, size_t channel) const {
    return getFrequencyRange(direction, channel, kFrequencyName);
}

SoapySDR::RangeList VornDevice::getFrequencyRange(int direction, size_t channel,
                                                  const std::string& name) const {
    CheckChannel(direction, channel);
    // An empty list says there is nothing to tune under this name.
    if (!IsTuningElement(name, "getFrequencyRange")) return {};
    const std::lock_guard<std::mutex> lock(mutex_);
    // The upper end moves with the sample rate, so a range read earlier may be out of date after
    // setSampleRate.
    return {SoapySDR::Range(0, rate_.FrequencyMax())};
}

void VornDevice::setBandwidth(int direction, size_t channel, double bandwidth) {
    CheckChannel(direction, channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    // The passband follows the sample rate. Clients ask for one blindly (gr-osmosdr for 0.75 of the
    // rate), so any request is noted, not refused.
    SoapySDR::logf(SOAPY_SDR_DEBUG,
                   "vorn: bandwidth %g Hz noted; the DDC's passband stays %g Hz (%g of the sample rate)",
                   bandwidth, rate_.Passband(), kPassbandShare);
}

double VornDevice::getBandwidth(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    // The passband of the current plan; a value given to setBandwidth is logged but not stored.
    return rate_.Passband();
}

SoapySDR::RangeList VornDevice::getBandwidthRange(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Both ends are the same, which tells the client that the bandwidth cannot be chosen apart
    // from the rate.
    return {SoapySDR::Range(rate_.Passband(), rate_.Passband())};
}

std::vector<std::string> VornDevice::listClockSources() const { return kClockSources; }

void VornDevice::setClockSource(const std::string& source) {
    // Done before the lock and the assignment, so an unknown word changes nothing.
    const int index = IndexOf(kClockSources, source, "clock source");
    const std::lock_guard<std::mutex> lock(mutex_);
    if (clockSource_ == index) return;
    clockSource_ = index;
    RestartIfActive();
}

std::string VornDevice::getClockSource() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The index fits the list because setClockSource stores only what IndexOf found in it.
    return kClockSources[static_cast<size_t>(clockSource_)];
}

SoapySDR::ArgInfoList VornDevice::getSettingInfo() const {
    SoapySDR::ArgInfo trigger;
    trigger.key = kTriggerKey;
    trigger.name = "Trigger source";
    trigger.description = "What starts the acquisition";
    trigger.type = SoapySDR::ArgInfo::STRING;
    trigger.value = kTriggerSources[0];
    trigger.options = kTriggerSources;
    // Paired with options by position, so a trigger word added to the list needs a name here in
    // the same place.
    trigger.optionNames = {"Internal", "External"};
    return {trigger};
}

void VornDevice::writeSetting(const std::string& key, const std::string& value) {
    // Separates a known key that is read-only from one that does not exist, each with its own
    // message.
    if (key != kTriggerKey) {
        if (key == kCardRateKey || key == kDecimationKey)
            throw std::invalid_argument("vorn: setting \"" + key +
                                        "\" follows the sample rate and can only be read");
        throw std::invalid_argument("vorn: unknown setting \"" + key + "\" (" + kTriggerKey + ")");
    }
    const int index = IndexOf(kTriggerSources, value, "trigger source");
    const std::lock_guard<std::mutex> lock(mutex_);
    // Writing the current value again leaves a running acquisition undisturbed.
    if (triggerSource_ == index) return;
    triggerSource_ = index;
    RestartIfActive();
}

std::string VornDevice::readSetting(const std::string& key) const {
    // Taken before the key is examined, so the value returned belongs to one complete rate plan.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (key == kTriggerKey) return kTriggerSources[static_cast<size_t>(triggerSource_)];
    if (key == kCardRateKey) return SoapySDR::SettingToString(rate_.cardRate);
    if (key == kDecimationKey) return std::to_string(rate_.decimation);
    throw std::invalid_argument("vorn: unknown setting \"" + key + "\" (" + kTriggerKey + ", " +
                                kCardRateKey + ", " + kDecimationKey + ")");
}

// Returns one entry or none. It does not throw for a card that cannot be opened, so a search
// across several drivers can carry on.
SoapySDR::KwargsList FindVorn(const SoapySDR::Kwargs& args) {
    // The card is taken: listed without a probe, with the arguments of this query, so that SoapySDR's
    // device cache gives the open device for the same arguments and a make with others is refused.
    if (VornDevice::IsOpen()) return {DiscoveryArgs(args)};
    // Asked for by name, a missing card is worth a warning; in a search of every driver it is not.
    const auto driver = args.find("driver");
    const SoapySDR::LogLevel level =
        driver != args.end() && driver->second == "vorn" ? SOAPY_SDR_WARNING : SOAPY_SDR_DEBUG;
    try {
        // Lives only inside the try block, so the probe's host is destroyed before the result is
        // returned and does not stand in the way of the device made next.
        CardHost host(LibraryOf(args));
        host.OpenQuietly();
    } catch (const std::exception& error) {
        // The message goes in as an argument and not as the format, since a percent sign in it
        // would otherwise be read as a conversion.
        SoapySDR::logf(level, "%s", error.what());
        return {};
    }
    return {DiscoveryArgs(args)};
}

}  // namespace vorn_soapy
