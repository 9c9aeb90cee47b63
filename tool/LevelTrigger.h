// SPDX-License-Identifier: Apache-2.0
// Finds where the recorded signal passes a level (--trigger level:DBFS[:CHANNEL]): the exact frame of the
// first sample whose magnitude reaches the level, on one channel or on any. Plain code for a consumer of
// the data: it reads the bytes it is given as the tool writes them (16-bit little-endian values, channels
// interleaved frame by frame, raw one value per sample, DDC I then Q: cli/DataFormat.h), keeps no clock
// and takes no lock.
//
// A sample's magnitude is |x| for raw data and sqrt(I^2 + Q^2) for DDC; 0 dBFS is a magnitude of 32768,
// so the level is 32768 * 10^(dBFS / 20) and a sample passes it when its magnitude is at least that.
// Frames are counted from the first byte ever scanned, over all calls: a block may end inside a frame (a
// ring that wraps there), and the frame is completed by the next call. After a trigger the level is not
// looked for again for `holdOffFrames` frames (at least the next frame), so that a burst that stays above
// the level gives one trigger, not one per sample.
#ifndef VORN_ACQUIRE_LEVEL_TRIGGER_H
#define VORN_ACQUIRE_LEVEL_TRIGGER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn_acquire {

class LevelTrigger {
public:
    // channels: in a frame (at least 1); channel: the one watched, its place in the frame (below
    // channels), or -1 for any.
    LevelTrigger(bool ddc, int channels, double levelDbfs, int channel, std::uint64_t holdOffFrames);

    // Scans the next `bytes` of the stream and appends to `triggers` the frame of each trigger among them.
    void Scan(const unsigned char* data, std::size_t bytes, std::vector<std::uint64_t>& triggers);

    // Frames completed so far.
    std::uint64_t Frames() const { return frames_; }

private:
    // Whether the frame at `frame` (frameBytes_ bytes) has a sample that passes the level.
    bool Passes(const unsigned char* frame) const;

    bool ddc_;
    std::size_t frameBytes_;
    std::size_t sampleBytes_;
    int channels_;
    int channel_;
    double squaredLevel_;
    std::uint64_t holdOff_;
    std::uint64_t frames_ = 0;
    std::uint64_t armedAt_ = 0;           // the first frame that may trigger
    std::vector<unsigned char> partial_;  // the bytes of a frame begun in an earlier call
};

}  // namespace vorn_acquire

#endif
