// SPDX-License-Identifier: Apache-2.0
// One receive stream: the card's blocks, taken on the delivery threads into a BlockRing, read out
// by SoapySDR's readStream, deinterleaved and converted, with a time from the frame count.
//
// The plug-in's data callback has no context argument, so one stream at a time is reachable
// through it (SetDelivering). The callback only copies into the ring; everything else happens on
// the reader's thread. The control thread (Begin, SetActive) and the reader (Read) share the
// reader's state under a mutex that the callback never takes.
//
// Gaps: a block whose number is not the one after the block before, or that follows blocks the ring
// had to drop, makes Read return SOAPY_SDR_OVERFLOW once (data read before it in the same call are
// returned first); the time of the data after it has advanced by the frames missing. Blocks the
// card delivers out of order (from several threads) are read in the order they arrived.
#ifndef VORN_SOAPY_RX_STREAM_H
#define VORN_SOAPY_RX_STREAM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "BlockRing.h"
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
    // cardChannels, the channels per frame the card will deliver) and starts the frame count at 0.
    void Begin(double frameRate, std::size_t cardChannels);
    // Control thread: whether Read takes data; an inactive stream's Read waits out its timeout.
    void SetActive(bool active);
    bool Active() const { return active_.load(std::memory_order_acquire); }

    // The reader: SoapySDR's readStream (number of elements, SOAPY_SDR_TIMEOUT or SOAPY_SDR_OVERFLOW).
    int Read(void* const* buffers, std::size_t elements, int& flags, long long& timeNs, long timeoutUs);

    // The plug-in's data callback, and the ring it delivers into (null: blocks are ignored).
    static void Deliver(int number, const unsigned char* data, int size);
    static void SetDelivering(RxStream* stream);

    std::size_t RingBytes() const;

private:
    // Under readMutex_: takes data out of the ring, or tells a gap; 0 when nothing is there.
    int TakeAvailable(void* const* buffers, std::size_t elements, int& flags, long long& timeNs);
    long long TimeOfFrame(std::uint64_t frame) const;

    const std::vector<std::size_t> channels_;
    const SampleFormat format_;
    const double ringSeconds_;
    std::atomic<bool> active_{false};

    std::mutex readMutex_;
    std::unique_ptr<BlockRing> ring_;
    FrameLayout layout_;
    double frameRate_ = 1.0;
    std::uint64_t frames_ = 0;     // frames of the stream so far, missing ones included
    std::int64_t nextNumber_ = 0;  // the block number that follows without a gap
    bool blockTaken_ = false;      // the front block's gap has been told; reading it
    std::size_t blockFrameOffset_ = 0;
};

}  // namespace vorn_soapy

#endif
