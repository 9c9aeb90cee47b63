// SPDX-License-Identifier: Apache-2.0
#include "LevelTrigger.h"

#include <algorithm>
#include <cmath>

#include "DataFormat.h"

namespace vorn_acquire {
namespace {

// Finds the frames whose samples reach a level in a byte stream cut at any point. Scan puts frames
// together, completing the one left in partial_ first, and has Passes test each frame once the
// hold-off is over. frames_ runs on over all calls, so triggers are stream positions.
double Value(const unsigned char* bytes) {
    return static_cast<double>(
        static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8)));
}

}  // namespace

// Squares are compared, which spares a root per sample: -20 dBFS is 3276.8, stored as 10737418.24.
LevelTrigger::LevelTrigger(bool ddc, int channels, double levelDbfs, int channel, std::uint64_t holdOffFrames)
    : ddc_(ddc),
      frameBytes_(static_cast<std::size_t>(channels * vorn_cli::BytesPerSample(ddc))),
      sampleBytes_(static_cast<std::size_t>(vorn_cli::BytesPerSample(ddc))),
      channels_(channels),
      channel_(channel),
      squaredLevel_(std::pow(32768.0 * std::pow(10.0, levelDbfs / 20.0), 2.0)),
      holdOff_(std::max<std::uint64_t>(1, holdOffFrames)) {
    partial_.reserve(frameBytes_);
}

bool LevelTrigger::Passes(const unsigned char* frame) const {
    const int first = channel_ < 0 ? 0 : channel_;
    const int last = channel_ < 0 ? channels_ - 1 : channel_;
    for (int c = first; c <= last; ++c) {
        const unsigned char* sample = frame + static_cast<std::size_t>(c) * sampleBytes_;
        const double i = Value(sample);
        // Raw samples have no second value, so the sum below is just the square of the first.
        const double q = ddc_ ? Value(sample + 2) : 0.0;
        if (i * i + q * q >= squaredLevel_) return true;
    }
    return false;
}

void LevelTrigger::Scan(const unsigned char* data, std::size_t bytes, std::vector<std::uint64_t>& triggers) {
    const auto check = [&](const unsigned char* frame) {
        if (frames_ >= armedAt_ && Passes(frame)) {
            triggers.push_back(frames_);
            // With a hold-off of 100, a trigger at frame 50 lets frame 150 be the next.
            armedAt_ = frames_ + holdOff_;
        }
        ++frames_;
    };
    std::size_t at = 0;
    if (!partial_.empty()) {
        const std::size_t taken = std::min(bytes, frameBytes_ - partial_.size());
        partial_.insert(partial_.end(), data, data + taken);
        at = taken;
        // Still not a whole frame: the bytes wait for the next call.
        if (partial_.size() < frameBytes_) return;
        check(partial_.data());
        partial_.clear();
    }
    for (; at + frameBytes_ <= bytes; at += frameBytes_) check(data + at);
    // With 8-byte frames, 20 bytes give two frames and leave 4 here.
    partial_.insert(partial_.end(), data + at, data + bytes);
}

}  // namespace vorn_acquire
