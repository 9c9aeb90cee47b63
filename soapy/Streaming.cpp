// SPDX-License-Identifier: Apache-2.0
// The device's stream (the Stream API section of VornDevice.h) and the acquisitions behind it.
#include "VornDevice.h"

#include <SoapySDR/Errors.h>
#include <SoapySDR/Formats.hpp>

#include <stdexcept>
#include <system_error>
#include <utility>

#include "Arguments.h"
#include "ParameterRules.h"

namespace vorn_soapy {

/*******************************************************************
 * Stream API
 ******************************************************************/

std::vector<std::string> VornDevice::getStreamFormats(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return {SOAPY_SDR_CS16, SOAPY_SDR_CF32};
}

std::string VornDevice::getNativeStreamFormat(int direction, size_t channel, double& fullScale) const {
    CheckChannel(direction, channel);
    fullScale = kFullScale;
    return SOAPY_SDR_CS16;
}

SoapySDR::ArgInfoList VornDevice::getStreamArgsInfo(int direction, size_t channel) const {
    CheckChannel(direction, channel);
    return {BufferSecondsInfo()};
}

SoapySDR::Stream* VornDevice::setupStream(int direction, const std::string& format,
                                          const std::vector<size_t>& channels, const SoapySDR::Kwargs& args) {
    if (direction != SOAPY_SDR_RX) throw std::invalid_argument("vorn: the card has receive channels only");
    const SampleFormat sampleFormat = ParseSampleFormat(format);
    std::vector<size_t> checked = CheckedChannels(channels);
    const double seconds = BufferSeconds(args);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stream_)
        throw std::runtime_error("vorn: the card has one stream at a time; close the other stream first");
    FinishFreeing();  // the closed stream's memory goes before the new one's is taken
    host_->Open();    // a closed stream gave the card object back
    stream_ = std::make_unique<RxStream>(std::move(checked), sampleFormat, seconds);
    stream_->SetDcRemoval(dcRemoval_);
    readers_.Open(stream_.get());
    return reinterpret_cast<SoapySDR::Stream*>(stream_.get());
}

void VornDevice::closeStream(SoapySDR::Stream* stream) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Check(stream);
    EndStream();
}

size_t VornDevice::getStreamMTU(SoapySDR::Stream* stream) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    Check(stream);
    return kStreamMtu;
}

int VornDevice::activateStream(SoapySDR::Stream* stream, int flags, long long, size_t numElems) {
    const std::lock_guard<std::mutex> lock(mutex_);
    RxStream* rx = Check(stream);
    if ((flags & SOAPY_SDR_HAS_TIME) != 0 || numElems != 0) return SOAPY_SDR_NOT_SUPPORTED;
    if (rx->Active()) return 0;
    StartAcquisition(Start::kNew);
    return 0;
}

int VornDevice::deactivateStream(SoapySDR::Stream* stream, int flags, long long) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Check(stream);
    if ((flags & SOAPY_SDR_HAS_TIME) != 0) return SOAPY_SDR_NOT_SUPPORTED;
    StopAcquisition();
    return 0;
}

int VornDevice::readStream(SoapySDR::Stream* stream, void* const* buffs, size_t numElems, int& flags,
                           long long& timeNs, long timeoutUs) {
    // No control lock, so no Check: the gate knows the open stream under a lock of its own, and
    // holds the stream alive while the reader is inside.
    if (!readers_.Enter(stream)) {
        flags = 0;
        return SOAPY_SDR_STREAM_ERROR;
    }
    struct Leave {
        ReaderGate& gate;
        ~Leave() { gate.Leave(); }
    } leave{readers_};
    return reinterpret_cast<RxStream*>(stream)->Read(buffs, numElems, flags, timeNs, timeoutUs);
}

/*******************************************************************
 * The acquisitions behind the stream, under the control lock
 ******************************************************************/

RxStream* VornDevice::Check(SoapySDR::Stream* stream) const {
    auto* rx = reinterpret_cast<RxStream*>(stream);
    if (rx == nullptr || rx != stream_.get())
        throw std::invalid_argument("vorn: not a stream of this device");
    return rx;
}

void VornDevice::EndStream() {
    readers_.Close();
    StopAcquisition();
    RxStream::SetDelivering(nullptr);
    host_->Release();  // DistoryCarder: no callback runs into the stream's ring any more
    stream_->Close();  // readers waiting inside return
    readers_.WaitUntilEmpty();
    FinishFreeing();
    try {
        freeing_ = std::thread([closed = std::move(stream_)]() mutable { closed.reset(); });
    } catch (const std::system_error&) {
        // No thread: the stream went with the function that could not start.
    }
}

void VornDevice::FinishFreeing() {
    if (freeing_.joinable()) freeing_.join();
}

void VornDevice::StartAcquisition(Start start, std::chrono::steady_clock::time_point stopped) {
    RxStream& rx = *stream_;
    const int cardChannels = vorn::AdjustedChannelCount(rx.RequiredChannelCount(), true);
    // The ring is out of the deliveries' reach (drained at the last stop, or never given): it is
    // emptied below whatever an earlier acquisition still delivers.
    host_->Stop();
    if (start == Start::kNew) {
        rx.Begin(rate_.OutputRate(), static_cast<std::size_t>(cardChannels));
    } else {
        rx.Continue(rate_.OutputRate(), static_cast<std::size_t>(cardChannels));
    }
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
        RxStream::SetDelivering(nullptr);
        host_->Stop();
        rx.SetActive(false);
        rx.Resume(0);
        throw;
    }
    if (start == Start::kRestart) {
        rx.Resume(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - stopped)
                .count());
    }
    rx.SetActive(true);
}

void VornDevice::StopAcquisition() {
    if (!stream_ || !stream_->Active()) return;
    stream_->SetActive(false);
    RxStream::SetDelivering(nullptr);
    host_->Stop();
}

void VornDevice::RestartIfActive() {
    if (!stream_ || !stream_->Active()) return;
    const auto stopped = std::chrono::steady_clock::now();
    RxStream::SetDelivering(nullptr);
    host_->Stop();
    StartAcquisition(Start::kRestart, stopped);
}

}  // namespace vorn_soapy
