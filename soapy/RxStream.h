// SPDX-License-Identifier: Apache-2.0
// One receive stream: the card's blocks, taken on the delivery threads into a BlockRing, read out
// by SoapySDR's readStream, deinterleaved and converted, with a time from the frame count.
//
// The plug-in's data callback has no context argument, so one stream at a time is reachable
// through it (SetDelivering). The callback only copies into the ring; everything else happens on
// the reader's thread. The ring is emptied or freed only after a drain (SetDelivering(nullptr)) has
// seen every delivery into it end. The control thread (Begin, Continue, SetActive, Close) and the reader
// (Read) share the reader's state under a mutex that the callback never takes; a reader waiting for an
// activation is woken by it, and by Close.
//
// Gaps: a block whose number is not the one after the block before, or that follows blocks the ring
// had to drop, makes Read return SOAPY_SDR_OVERFLOW once (data read before it in the same call are
// returned first); the time of the data after it has advanced by the frames missing. Blocks the
// card delivers out of order (from several threads) are read in the order they arrived.
//
// Time: an activation starts it at 0. A restart of the card within the stream (Continue) keeps it
// going: the new acquisition's first frame lies after every frame received before it, plus the
// time the restart took, and Read tells the restart as one gap.
#ifndef VORN_SOAPY_RX_STREAM_H
#define VORN_SOAPY_RX_STREAM_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "BlockRing.h"
#include "DcRemoval.h"
#include "SampleConversion.h"

namespace vorn_soapy {

// Largest number of elements one Read returns per buffer (what getStreamMTU answers).
constexpr std::size_t kStreamMtu = 65536;

class RxStream {
public:
    // channels: the stream's channels in its order (checked by the caller); ringSeconds: how much of
    // the stream the ring holds.
    RxStream(std::vector<std::size_t> channels, SampleFormat format, double ringSeconds);
    RxStream(const RxStream&) = delete;
    RxStream& operator=(const RxStream&) = delete;

    const std::vector<std::size_t>& Channels() const { return channels_; }
    SampleFormat Format() const { return format_; }
    // The channels the card must stream for this stream: 0 to the highest asked.
    int RequiredChannelCount() const;

    // Control thread, while no block can arrive: empties the ring (sized for frameRate and
    // cardChannels, the channels per frame the card will deliver) and starts the time at 0.
    void Begin(double frameRate, std::size_t cardChannels);
    // Control thread, while no block can arrive, for a restart of the card in the active stream: the
    // blocks not yet read are dropped, the ring set up as by Begin, and the reader takes nothing until
    // Resume tells when the new acquisition began, restartNs after the old one stopped delivering.
    void Continue(double frameRate, std::size_t cardChannels);
    void Resume(long long restartNs);
    // Control thread: whether Read takes data; an inactive stream's Read waits out its timeout
    // unless an activation or Close comes first.
    void SetActive(bool active);
    bool Active() const;
    // Control thread: every Read from now on, and those waiting, return SOAPY_SDR_STREAM_ERROR.
    void Close();
    // Control thread: whether Read removes each channel's DC (DcRemoval); off at first.
    void SetDcRemoval(bool on);

    // The reader: SoapySDR's readStream (number of elements, SOAPY_SDR_TIMEOUT, SOAPY_SDR_OVERFLOW
    // or, once closed, SOAPY_SDR_STREAM_ERROR).
    int Read(void* const* buffers, std::size_t elements, int& flags, long long& timeNs, long timeoutUs);

    // The plug-in's data callback, and the ring it delivers into (null: blocks are ignored). The callback
    // has no context argument, hence the one ring behind a static pointer, as vorn-acquire's
    // BlockSink::Deliver does for its sink.
    static void Deliver(int number, const unsigned char* data, int size);
    // Control thread. With null it is the drain: it returns once no delivery is inside the ring it
    // delivered to, whatever the driver does after its Stop (a driver may go on delivering after it has
    // returned), so the caller may then empty or free that ring. Blocks that come later are ignored
    // until a ring is set again; from then on every block goes to it (the callback cannot tell which
    // acquisition a block belongs to: the plug-in's Start stops the last one first).
    static void SetDelivering(RxStream* stream);

private:
    // Waits until the stream is active or closed, or the deadline passes; SOAPY_SDR_STREAM_ERROR,
    // SOAPY_SDR_TIMEOUT, or 0 when active.
    int WaitForActivation(std::chrono::steady_clock::time_point deadline, long timeoutUs);
    // Under readMutex_: the ring made or emptied for a new acquisition, the frame count at 0.
    void ResetRing(double frameRate, std::size_t cardChannels);
    // Under readMutex_: takes data out of the ring, or tells a gap; 0 when nothing is there.
    int TakeAvailable(void* const* buffers, std::size_t elements, int& flags, long long& timeNs);
    long long TimeOfFrame(std::uint64_t frame) const;

    const std::vector<std::size_t> channels_;
    const SampleFormat format_;
    const double ringSeconds_;

    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool active_ = false;
    bool closed_ = false;

    std::mutex readMutex_;
    std::unique_ptr<BlockRing> ring_;
    FrameLayout layout_;
    double frameRate_ = 1.0;
    long long startNs_ = 0;        // the time of frame 0 of this acquisition
    std::uint64_t frames_ = 0;     // frames of this acquisition so far, missing ones included
    std::int64_t nextNumber_ = 0;  // the block number that follows without a gap
    bool blockTaken_ = false;      // the front block's gap has been told; reading it
    std::size_t blockFrameOffset_ = 0;
    bool restartGap_ = false;  // a restart not yet told
    bool resuming_ = false;    // between Continue and Resume: the new acquisition's time is not known
    bool dcRemoval_ = false;
    DcRemoval dc_;
};

}  // namespace vorn_soapy

#endif
