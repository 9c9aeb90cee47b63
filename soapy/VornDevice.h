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
#ifndef VORN_SOAPY_VORN_DEVICE_H
#define VORN_SOAPY_VORN_DEVICE_H

#include <SoapySDR/Device.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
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
    ~VornDevice() override;

    // Whether a VornDevice holds the process's card.
    static bool IsOpen();

    std::string getDriverKey() const override;
    std::string getHardwareKey() const override;
    SoapySDR::Kwargs getHardwareInfo() const override;
    size_t getNumChannels(int direction) const override;
    SoapySDR::Kwargs getChannelInfo(int direction, size_t channel) const override;
    bool getFullDuplex(int direction, size_t channel) const override;

    std::vector<std::string> getStreamFormats(int direction, size_t channel) const override;
    std::string getNativeStreamFormat(int direction, size_t channel, double& fullScale) const override;
    SoapySDR::ArgInfoList getStreamArgsInfo(int direction, size_t channel) const override;
    SoapySDR::Stream* setupStream(int direction, const std::string& format,
                                  const std::vector<size_t>& channels, const SoapySDR::Kwargs& args) override;
    void closeStream(SoapySDR::Stream* stream) override;
    size_t getStreamMTU(SoapySDR::Stream* stream) const override;
    int activateStream(SoapySDR::Stream* stream, int flags, long long timeNs, size_t numElems) override;
    int deactivateStream(SoapySDR::Stream* stream, int flags, long long timeNs) override;
    int readStream(SoapySDR::Stream* stream, void* const* buffs, size_t numElems, int& flags,
                   long long& timeNs, long timeoutUs) override;

    void setSampleRate(int direction, size_t channel, double rate) override;
    double getSampleRate(int direction, size_t channel) const override;
    std::vector<double> listSampleRates(int direction, size_t channel) const override;
    SoapySDR::RangeList getSampleRateRange(int direction, size_t channel) const override;

    void setFrequency(int direction, size_t channel, double frequency, const SoapySDR::Kwargs& args) override;
    void setFrequency(int direction, size_t channel, const std::string& name, double frequency,
                      const SoapySDR::Kwargs& args) override;
    double getFrequency(int direction, size_t channel) const override;
    double getFrequency(int direction, size_t channel, const std::string& name) const override;
    std::vector<std::string> listFrequencies(int direction, size_t channel) const override;
    SoapySDR::RangeList getFrequencyRange(int direction, size_t channel) const override;
    SoapySDR::RangeList getFrequencyRange(int direction, size_t channel,
                                          const std::string& name) const override;

    void setBandwidth(int direction, size_t channel, double bandwidth) override;
    double getBandwidth(int direction, size_t channel) const override;
    SoapySDR::RangeList getBandwidthRange(int direction, size_t channel) const override;

    std::vector<std::string> listClockSources() const override;
    void setClockSource(const std::string& source) override;
    std::string getClockSource() const override;

    SoapySDR::ArgInfoList getSettingInfo() const override;
    void writeSetting(const std::string& key, const std::string& value) override;
    std::string readSetting(const std::string& key) const override;

private:
    RxStream* Check(SoapySDR::Stream* stream) const;
    // Stops the acquisition and starts it again with the current settings, when the stream is active;
    // the stream goes on across the restart.
    void RestartIfActive();
    // Starts an acquisition: a new one (the stream's time from 0), or a restart within the stream
    // whose old acquisition stopped delivering at `stopped`.
    enum class Start { kNew, kRestart };
    void StartAcquisition(Start start, std::chrono::steady_clock::time_point stopped = {});
    void StopAcquisition();
    // Bars readers, stops the card, waits for the readers inside and frees the stream.
    void EndStream();

    mutable std::mutex mutex_;
    std::unique_ptr<CardHost> host_;
    std::unique_ptr<RxStream> stream_;
    ReaderGate readers_;
    RatePlan rate_;
    double frequency_ = 0;
    int clockSource_ = 0;
    int triggerSource_ = 0;
};

// Discovery: the card when the plug-in loads and the card answers, else nothing (the reason logged).
SoapySDR::KwargsList FindVorn(const SoapySDR::Kwargs& args);

}  // namespace vorn_soapy

#endif
