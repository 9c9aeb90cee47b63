// SPDX-License-Identifier: Apache-2.0
// The card as a SoapySDR device: 4 receive channels of one DDC, no transmit side.
//
// Settings are kept here and reach the card at each activation (SetPara, then Start). A setting
// changed while the stream is active restarts its acquisition, within the same stream (its time
// goes on, the restart is one gap); a setter given the value in force changes nothing. The plug-in
// drives one card per process, so at most one VornDevice exists at a time, with at most one stream.
// Calls may come from several threads (SoapyRemote's server reads on a thread of its own): control
// calls are serialised by a mutex, the stream's reader has its own (RxStream) and passes a gate
// (ReaderGate) that closeStream and the destructor close and wait on before the stream is freed.
//
// The calls stand under the sections of SoapySDR's Device.hpp. Settings.cpp holds the device's
// making and every section but the stream's, Streaming.cpp the stream and the acquisitions behind
// it, Registration.cpp discovery; the arguments they take are checked in Arguments.h. The calls that
// take a channel (but getFullDuplex) throw std::invalid_argument for a direction other than receive
// or a channel beyond 3.
#ifndef VORN_SOAPY_VORN_DEVICE_H
#define VORN_SOAPY_VORN_DEVICE_H

#include <SoapySDR/Device.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CardHost.h"
#include "RatePlan.h"
#include "ReaderGate.h"
#include "RxStream.h"

namespace vorn_soapy {

class VornDevice : public SoapySDR::Device {
public:
    // Takes the process's card: std::runtime_error when another VornDevice has it, the plug-in
    // does not load or the card does not answer.
    explicit VornDevice(const SoapySDR::Kwargs& args);
    // Ends the stream if one is open (as closeStream does) and gives the card back.
    ~VornDevice() override;

    // Whether a VornDevice holds the process's card.
    static bool IsOpen();

    /*******************************************************************
     * Identification API
     ******************************************************************/

    // "vorn", "VornCarder"; the plug-in loaded and the card's limits.
    std::string getDriverKey() const override;
    std::string getHardwareKey() const override;
    SoapySDR::Kwargs getHardwareInfo() const override;

    /*******************************************************************
     * Channels API
     ******************************************************************/

    // 4 receive channels, none to transmit, all on the one DDC.
    size_t getNumChannels(int direction) const override;
    SoapySDR::Kwargs getChannelInfo(int direction, size_t channel) const override;
    bool getFullDuplex(int direction, size_t channel) const override;

    /*******************************************************************
     * Stream API
     ******************************************************************/

    // CS16, the card's own (full scale 32768), and CF32; the one stream argument "buffer_seconds".
    std::vector<std::string> getStreamFormats(int direction, size_t channel) const override;
    std::string getNativeStreamFormat(int direction, size_t channel, double& fullScale) const override;
    SoapySDR::ArgInfoList getStreamArgsInfo(int direction, size_t channel) const override;
    // One receive stream at a time (std::runtime_error while another is open), of channels each asked
    // once, channel 0 when none are; it takes the card again if a closed stream gave it back.
    SoapySDR::Stream* setupStream(int direction, const std::string& format,
                                  const std::vector<size_t>& channels, const SoapySDR::Kwargs& args) override;
    // The calls below take the open stream's handle only: any other, also a closed stream's, is
    // refused (std::invalid_argument; readStream returns SOAPY_SDR_STREAM_ERROR).
    // Ends the stream, also an active one: the card is stopped and given back (no callback runs
    // afterwards), and the stream is freed once a reader in another thread has left readStream.
    void closeStream(SoapySDR::Stream* stream) override;
    // kStreamMtu elements.
    size_t getStreamMTU(SoapySDR::Stream* stream) const override;
    // Starts an acquisition with the settings in force, its time from 0; an active stream goes on.
    // SOAPY_SDR_NOT_SUPPORTED for a timed or a counted activation (SOAPY_SDR_HAS_TIME, numElems).
    int activateStream(SoapySDR::Stream* stream, int flags, long long timeNs, size_t numElems) override;
    // Stops the acquisition; SOAPY_SDR_NOT_SUPPORTED for a timed deactivation.
    int deactivateStream(SoapySDR::Stream* stream, int flags, long long timeNs) override;
    // RxStream::Read, without the control lock: a reader neither waits for an activation nor holds
    // one up. It checks its handle at the gate, which keeps the stream alive while the reader is
    // inside; a reader learns of a foreign or closed stream by a result, not by an exception.
    int readStream(SoapySDR::Stream* stream, void* const* buffs, size_t numElems, int& flags,
                   long long& timeNs, long timeoutUs) override;

    /*******************************************************************
     * Frequency API
     ******************************************************************/

    // The DDC, one frequency for all channels, is the element "RF" (also "DDC"); another element is
    // logged and left alone (0, no range), and so are tuning arguments. The range is where the DDC's
    // band lies within 0 to half the card's sample rate (RatePlan); a frequency outside it is tuned to
    // the nearest end, and getFrequency answers where the DDC is.
    void setFrequency(int direction, size_t channel, double frequency, const SoapySDR::Kwargs& args) override;
    void setFrequency(int direction, size_t channel, const std::string& name, double frequency,
                      const SoapySDR::Kwargs& args) override;
    double getFrequency(int direction, size_t channel) const override;
    double getFrequency(int direction, size_t channel, const std::string& name) const override;
    std::vector<std::string> listFrequencies(int direction, size_t channel) const override;
    SoapySDR::RangeList getFrequencyRange(int direction, size_t channel) const override;
    SoapySDR::RangeList getFrequencyRange(int direction, size_t channel,
                                          const std::string& name) const override;

    /*******************************************************************
     * Sample Rate API
     ******************************************************************/

    // One rate for all channels, planned as the card's rate and a decimation (RatePlan); a DDC
    // frequency outside the new rate's range moves to its nearest end.
    void setSampleRate(int direction, size_t channel, double rate) override;
    double getSampleRate(int direction, size_t channel) const override;
    std::vector<double> listSampleRates(int direction, size_t channel) const override;
    SoapySDR::RangeList getSampleRateRange(int direction, size_t channel) const override;

    /*******************************************************************
     * Bandwidth API
     ******************************************************************/

    // The DDC's passband, kPassbandShare of the sample rate; its range the passbands of the rates the
    // card gives. A bandwidth asked for is logged and changes nothing.
    void setBandwidth(int direction, size_t channel, double bandwidth) override;
    double getBandwidth(int direction, size_t channel) const override;
    SoapySDR::RangeList getBandwidthRange(int direction, size_t channel) const override;

    /*******************************************************************
     * Frontend corrections API
     ******************************************************************/

    // Automatic DC removal, done by the module as it reads (DcRemoval; the card has none), for all
    // channels at once; off at first. GNU Radio's Soapy source turns it on by default, and CubicSDR,
    // finding it, leaves DC to the device.
    bool hasDCOffsetMode(int direction, size_t channel) const override;
    void setDCOffsetMode(int direction, size_t channel, bool automatic) override;
    bool getDCOffsetMode(int direction, size_t channel) const override;

    /*******************************************************************
     * Clocking API
     ******************************************************************/

    // "internal", "external" or "reference"; std::invalid_argument for another.
    std::vector<std::string> listClockSources() const override;
    void setClockSource(const std::string& source) override;
    std::string getClockSource() const override;

    /*******************************************************************
     * Settings API
     ******************************************************************/

    // "trigger" ("internal" or "external") is read and written; "card_sample_rate" and "decimation"
    // follow the sample rate and are read only. std::invalid_argument for another key or value.
    SoapySDR::ArgInfoList getSettingInfo() const override;
    void writeSetting(const std::string& key, const std::string& value) override;
    std::string readSetting(const std::string& key) const override;

private:
    // The acquisitions behind the stream (Streaming.cpp), under the control lock.

    // The stream handle as this device's open stream; std::invalid_argument for any other.
    RxStream* Check(SoapySDR::Stream* stream) const;
    // Stops the acquisition and starts it again with the current settings, when the stream is active;
    // the stream goes on across the restart.
    void RestartIfActive();
    // Starts an acquisition: a new one (the stream's time from 0), or a restart within the stream
    // whose old acquisition stopped delivering at `stopped`.
    enum class Start { kNew, kRestart };
    void StartAcquisition(Start start, std::chrono::steady_clock::time_point stopped = {});
    void StopAcquisition();
    // Bars readers, stops the card, waits for the readers inside and hands the stream to freeing_.
    void EndStream();
    // Waits until the stream handed to freeing_ is gone.
    void FinishFreeing();

    mutable std::mutex mutex_;
    std::unique_ptr<CardHost> host_;
    std::unique_ptr<RxStream> stream_;
    // Frees a closed stream, which nothing reaches any more, so that closeStream does not wait for it:
    // giving back a full ring's pages takes about 0.1 s a GB. Joined before the next stream is made and
    // when the device goes.
    std::thread freeing_;
    ReaderGate readers_;
    RatePlan rate_;
    double frequency_;  // within rate_'s range; at first its low end
    int clockSource_ = 0;
    int triggerSource_ = 0;
    bool dcRemoval_ = false;
};

}  // namespace vorn_soapy

#endif
