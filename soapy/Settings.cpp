// SPDX-License-Identifier: Apache-2.0
// The device's making and its settings: every section of VornDevice.h but the stream's.
#include "VornDevice.h"

#include <SoapySDR/Logger.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Arguments.h"
#include "CardSources.h"

namespace vorn_soapy {
namespace {

// The words of the card's clock and trigger sources, each at its number in SetPara, as vorn-acquire
// takes them.
const std::vector<std::string>& kClockSources = vorn_cli::ClockWords();
const std::vector<std::string>& kTriggerSources = vorn_cli::TriggerWords();
// Names the one setting writeSetting accepts; getSettingInfo announces it and readSetting returns
// it as a word, not as a number.
constexpr const char* kTriggerKey = "trigger";
// This key and kDecimationKey answer in readSetting but are refused by writeSetting, because both
// values come out of rate_ and change through setSampleRate.
constexpr const char* kCardRateKey = "card_sample_rate";
constexpr const char* kDecimationKey = "decimation";
// The DDC is the channel's tuning element: "RF", the name SoapySDR gives the default element and
// clients ask for; "DDC" is the same element under the card's own name.
constexpr const char* kFrequencyName = "RF";
// Accepted by IsTuningElement but left out of listFrequencies, so a client that walks the list
// meets the one element once.
constexpr const char* kFrequencyAlias = "DDC";
// The constructor plans rate_ from this, so rates, passband and frequency limits have answers
// before a client sets a rate.
constexpr double kDefaultRate = 1e6;

// Whether a device holds the process's card.
std::mutex openMutex;
// Guarded by openMutex. It is set before the card is opened and cleared after the host is gone, so
// it also covers a device that is still being made or destroyed.
bool deviceOpen = false;

// Turns a word into its position by an exact, case-sensitive search. With the list {a, b, c}, "b"
// gives 1, while "B" throws with the choices spelt out as "(a, b, c)".
int IndexOf(const std::vector<std::string>& names, const std::string& name, const std::string& what) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) return static_cast<int>(found - names.begin());
    std::string choices;
    // The separator depends on whether choices is still empty, so no comma leads the list.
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
    // On false the callers do nothing further: setFrequency returns, getFrequency gives 0 and
    // getFrequencyRange an empty list.
    return false;
}

}  // namespace

// Claims the process's card, then makes and opens the host. frequency_ is computed from rate_, and
// members initialise in the order the class declares them, so rate_ has to be declared before
// frequency_.
VornDevice::VornDevice(const SoapySDR::Kwargs& args)
    : rate_(PlanRate(kDefaultRate)), frequency_(rate_.FrequencyMin()) {
    {
        // Held for the claim alone, not while the card opens: IsOpen on another thread need not
        // wait for the library, and the handler below can lock the same mutex again.
        const std::lock_guard<std::mutex> lock(openMutex);
        if (deviceOpen)
            throw std::runtime_error(
                "vorn: the card is already open in this process (the plug-in drives one card per process); "
                "release the other device first");
        // Claimed before the host exists, so a second constructor is refused even while this one
        // is still inside Open.
        deviceOpen = true;
    }
    // A constructor that throws gets no destructor call, so the claim has to be undone here or the
    // process could not open the card again.
    try {
        host_ = std::make_unique<CardHost>(LibraryOf(args));
        host_->Open();
    } catch (...) {
        // The host goes before the claim is given up; otherwise another device could claim the
        // card while this host still held its library.
        host_.reset();
        const std::lock_guard<std::mutex> lock(openMutex);
        deviceOpen = false;
        throw;
    }
}

// Takes things down in reverse order of their use: the stream, the memory being freed on the side
// thread, the host, and last the claim on the card.
VornDevice::~VornDevice() {
    {
        // EndStream expects its caller to hold the control lock.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stream_) EndStream();
        // EndStream leaves the stream to the thread freeing_. Joining it here matters because
        // destroying a std::thread that is still joinable terminates the program.
        FinishFreeing();
        // Comes after EndStream, which still calls host_ to stop and release the card.
        host_.reset();
    }
    const std::lock_guard<std::mutex> lock(openMutex);
    deviceOpen = false;
}

// True from the claim in a constructor, even before the card has opened, until the end of the
// destructor.
bool VornDevice::IsOpen() {
    const std::lock_guard<std::mutex> lock(openMutex);
    return deviceOpen;
}

/*******************************************************************
 * Identification API
 ******************************************************************/

std::string VornDevice::getDriverKey() const { return "vorn"; }
std::string VornDevice::getHardwareKey() const { return "VornCarder"; }

SoapySDR::Kwargs VornDevice::getHardwareInfo() const {
    return {{"plugin", host_->Library()},
            {"channels", std::to_string(kChannelCount)},
            {"ddc_frequency", "one for all channels"},
            {"card_sample_rate_max", std::to_string(kCardRateMax)},
            {"decimation", "2 to 4096"}};
}

/*******************************************************************
 * Channels API
 ******************************************************************/

size_t VornDevice::getNumChannels(int direction) const {
    // A transmit query gets 0 rather than an exception, so a client can ask about both directions.
    return direction == SOAPY_SDR_RX ? kChannelCount : 0;
}

SoapySDR::Kwargs VornDevice::getChannelInfo(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return {{"input", "channel " + std::to_string(channel)}, {"ddc", "shared by all channels"}};
}

bool VornDevice::getFullDuplex(int, size_t) const { return false; }

/*******************************************************************
 * Frequency API
 ******************************************************************/

void VornDevice::setFrequency(int direction, size_t channel, double frequency, const SoapySDR::Kwargs& args) {
    // Goes through the named overload, so both forms share the same checks, limits and restart.
    setFrequency(direction, channel, kFrequencyName, frequency, args);
}

void VornDevice::setFrequency(int direction, size_t channel, const std::string& name, double frequency,
                              const SoapySDR::Kwargs& args) {
    CheckChannel(direction, channel);
    // Returns before the arguments and the value are looked at, so an unknown element does not
    // throw even for a frequency that is not finite.
    if (!IsTuningElement(name, "setFrequency")) return;
    for (const auto& [key, value] : args)
        SoapySDR::logf(SOAPY_SDR_WARNING,
                       "vorn: setFrequency: tuning argument %s=%s ignored (the DDC takes none)", key.c_str(),
                       value.c_str());
    // std::clamp cannot do this job: it would hand a NaN back unchanged, as comparisons with NaN
    // are false, and would turn an infinity into an end of the range.
    if (!std::isfinite(frequency))
        throw std::invalid_argument("vorn: DDC frequency " + std::to_string(frequency) + " is not a number");
    // Held from the clamp to the restart, because setSampleRate can change the limits in rate_
    // from another thread.
    const std::lock_guard<std::mutex> lock(mutex_);
    // Out of range, the nearest end: clients tune without a try and read the frequency back.
    const double tuned = std::clamp(frequency, rate_.FrequencyMin(), rate_.FrequencyMax());
    // An exact comparison is enough, since clamp returns a value within the range unchanged.
    if (tuned != frequency)
        SoapySDR::logf(
            SOAPY_SDR_WARNING,
            "vorn: DDC frequency %s Hz is outside %s to %s Hz, where its band lies within half the "
            "card's sample rate of %s; tuned to %s Hz",
            ExactText(frequency).c_str(), ExactText(rate_.FrequencyMin()).c_str(),
            ExactText(rate_.FrequencyMax()).c_str(), ExactText(rate_.cardRate).c_str(),
            ExactText(tuned).c_str());
    // Compared after clamping: a client that repeats the same request beyond the range gets the
    // warning again, but a running acquisition is not interrupted.
    if (frequency_ == tuned) return;
    // Clients retune often (a sweep, a wheel): a debug line each.
    SoapySDR::logf(SOAPY_SDR_DEBUG, "vorn: DDC frequency %s Hz, one for all channels",
                   ExactText(tuned).c_str());
    // Stored before the restart, which reads frequency_ for the new acquisition.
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
    // The channel was checked but does not select anything: one value serves them all.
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
    if (!IsTuningElement(name, "getFrequencyRange")) return {};
    const std::lock_guard<std::mutex> lock(mutex_);
    // These limits belong to the current rate plan, so a client has to ask again after
    // setSampleRate.
    return {SoapySDR::Range(rate_.FrequencyMin(), rate_.FrequencyMax())};
}

/*******************************************************************
 * Sample Rate API
 ******************************************************************/

void VornDevice::setSampleRate(int direction, size_t channel, double rate) {
    CheckChannel(direction, channel);
    // Planned into a local before the lock, so a rate that PlanRate refuses with an exception
    // leaves the device as it was.
    const RatePlan plan = PlanRate(rate);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Must be worked out before rate_ is overwritten. It compares the two values an acquisition is
    // started with, so a request that leads to the same plan does not break the stream.
    const bool changed = plan.cardRate != rate_.cardRate || plan.decimation != rate_.decimation;
    // Keeps the rule that frequency_ lies within the limits of rate_. A frequency beyond either
    // end of the new range moves to that end.
    const double moved = std::clamp(frequency_, plan.FrequencyMin(), plan.FrequencyMax());
    if (moved != frequency_) {
        SoapySDR::logf(
            SOAPY_SDR_WARNING,
            "vorn: at %s samples/s the card samples at %s samples/s and its DDC frequency can be %s to %s "
            "Hz; the DDC moves from %s Hz to %s Hz",
            ExactText(rate).c_str(), ExactText(plan.cardRate).c_str(), ExactText(plan.FrequencyMin()).c_str(),
            ExactText(plan.FrequencyMax()).c_str(), ExactText(frequency_).c_str(), ExactText(moved).c_str());
        frequency_ = moved;
    }
    // Replaced under the same lock as frequency_ and before the restart, so the card is not
    // started with a new rate and a frequency from the old range.
    rate_ = plan;
    SoapySDR::logf(SOAPY_SDR_DEBUG, "vorn: %s samples/s: card at %s samples/s, DDC decimation %d",
                   ExactText(rate).c_str(), ExactText(plan.cardRate).c_str(), plan.decimation);
    if (changed) RestartIfActive();  // a lower rate that moved the frequency is a change of rate too
}

double VornDevice::getSampleRate(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    // The rate the plan arrives at, which is also the one the stream is begun with, not the number
    // the client passed.
    return rate_.OutputRate();
}

std::vector<double> VornDevice::listSampleRates(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    // A selection for menus; getSampleRateRange gives the whole interval.
    return {kOutputRateMin, 250e3, 500e3, 1e6, 2e6, 2.5e6, 5e6, 10e6, 20e6, 25e6, 50e6, 100e6, 125e6, 250e6};
}

SoapySDR::RangeList VornDevice::getSampleRateRange(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return {SoapySDR::Range(kOutputRateMin, kOutputRateMax)};
}

/*******************************************************************
 * Bandwidth API
 ******************************************************************/

void VornDevice::setBandwidth(int direction, size_t channel, double bandwidth) {
    CheckChannel(direction, channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    // The passband follows the sample rate. Clients ask for one blindly (gr-osmosdr for 0.75 of the
    // rate), so any request is noted, not refused.
    SoapySDR::logf(SOAPY_SDR_DEBUG,
                   "vorn: bandwidth %s Hz noted; the DDC's passband stays %s Hz (%g of the sample rate)",
                   ExactText(bandwidth).c_str(), ExactText(rate_.Passband()).c_str(), kPassbandShare);
}

double VornDevice::getBandwidth(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Follows from the rate plan alone, whatever setBandwidth was asked for.
    return rate_.Passband();
}

SoapySDR::RangeList VornDevice::getBandwidthRange(int direction, size_t channel) const {
    // Needs no lock, unlike getBandwidth: the interval is built from constants and not from rate_.
    CheckChannel(direction, channel);
    // The passbands the rates give: a control built on it shows the interval, and getBandwidth where
    // the rate has put the passband.
    return {SoapySDR::Range(kPassbandShare * kOutputRateMin, kPassbandShare * kOutputRateMax)};
}

/*******************************************************************
 * Frontend corrections API
 ******************************************************************/

bool VornDevice::hasDCOffsetMode(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return true;
}

void VornDevice::setDCOffsetMode(int direction, size_t channel, bool automatic) {
    CheckChannel(direction, channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Remembered on the device as well, because setupStream passes it on to a stream opened later.
    dcRemoval_ = automatic;
    // An open stream takes the change directly, without a restart of the acquisition.
    if (stream_) stream_->SetDcRemoval(automatic);
}

bool VornDevice::getDCOffsetMode(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    return dcRemoval_;
}

/*******************************************************************
 * Clocking API
 ******************************************************************/

std::vector<std::string> VornDevice::listClockSources() const { return kClockSources; }

void VornDevice::setClockSource(const std::string& source) {
    // Looked up before the lock and before any change, so an unknown word throws and leaves the
    // source and the acquisition alone.
    const int index = IndexOf(kClockSources, source, "clock source");
    const std::lock_guard<std::mutex> lock(mutex_);
    // Choosing the current source again must not interrupt a running stream.
    if (clockSource_ == index) return;
    clockSource_ = index;
    RestartIfActive();
}

std::string VornDevice::getClockSource() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The setter stores only positions found in this same list, which keeps the index within it.
    return kClockSources[static_cast<size_t>(clockSource_)];
}

/*******************************************************************
 * Settings API
 ******************************************************************/

SoapySDR::ArgInfoList VornDevice::getSettingInfo() const {
    SoapySDR::ArgInfo trigger;
    trigger.key = kTriggerKey;
    trigger.name = "Trigger source";
    trigger.description = "What starts the acquisition";
    trigger.type = SoapySDR::ArgInfo::STRING;
    // The default offered to clients, not the current choice; readSetting gives that.
    trigger.value = kTriggerSources[0];
    trigger.options = kTriggerSources;
    // Display names matched to options by position, so they must keep the order and number of
    // kTriggerSources.
    trigger.optionNames = {"Internal", "External"};
    return {trigger};
}

void VornDevice::writeSetting(const std::string& key, const std::string& value) {
    // The read-only keys get a message of their own, so a client learns that the name is right but
    // the sample rate is the way to change it.
    if (key != kTriggerKey) {
        if (key == kCardRateKey || key == kDecimationKey)
            throw std::invalid_argument("vorn: setting \"" + key +
                                        "\" follows the sample rate and can only be read");
        throw std::invalid_argument("vorn: unknown setting \"" + key + "\" (" + kTriggerKey + ")");
    }
    const int index = IndexOf(kTriggerSources, value, "trigger source");
    const std::lock_guard<std::mutex> lock(mutex_);
    if (triggerSource_ == index) return;
    // Set before the restart, which hands this number to the card.
    triggerSource_ = index;
    RestartIfActive();
}

std::string VornDevice::readSetting(const std::string& key) const {
    // Held for the whole lookup, so a value is not read while setSampleRate replaces rate_.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (key == kTriggerKey) return kTriggerSources[static_cast<size_t>(triggerSource_)];
    if (key == kCardRateKey) return SoapySDR::SettingToString(rate_.cardRate);
    if (key == kDecimationKey) return std::to_string(rate_.decimation);
    throw std::invalid_argument("vorn: unknown setting \"" + key + "\" (" + kTriggerKey + ", " +
                                kCardRateKey + ", " + kDecimationKey + ")");
}

}  // namespace vorn_soapy
