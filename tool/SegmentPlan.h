// SPDX-License-Identifier: Apache-2.0
// How a run is cut into back-to-back recordings (--segment DURATION or SIZE) and which of them are kept
// (--keep N, or a byte budget): plain code for the writer of the segments, no clock, no files.
//
// Every segment but the last holds FramesPerSegment() frames: round(seconds * frame rate) for a duration,
// the whole frames that fit into the size for a size, at least one. So every seam falls on a frame
// boundary, and cutting the stream's bytes at the seams loses and repeats nothing: segment k holds the
// frames [k * FramesPerSegment(), (k + 1) * FramesPerSegment()), and Split hands out each byte of a
// block to exactly one segment, in order. Segments are named <stem>-<index>, the index counted from 0
// and zero-padded to at least six digits (wider when the run's length says that more are coming), so
// that the names sort in the order of the segments.
//
// Retention: when a segment closes, the oldest closed segments are deleted until at most `keep` are
// left (0: no limit) and, with a budget, until the closed segments kept and one whole segment being
// written fit into it, so that the recordings never take more than the budget. The segment just closed
// is always kept; a budget that cannot hold two whole segments is refused.
#ifndef VORN_ACQUIRE_SEGMENT_PLAN_H
#define VORN_ACQUIRE_SEGMENT_PLAN_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vorn_acquire {

class SegmentPlan {
public:
    // A plan for segments of `seconds` (above 0) or of `bytes` (above 0; the other one 0), with frames of
    // `frameBytes` (at least 1) at `frameRate` (above 0) per second. Empty with `error` set when a duration
    // is too long for a frame count.
    static std::optional<SegmentPlan> Make(double seconds, std::uint64_t bytes, std::size_t frameBytes,
                                           double frameRate, std::string& error);

    std::uint64_t FramesPerSegment() const { return frames_; }
    std::uint64_t SegmentBytes() const { return frames_ * frameBytes_; }
    // The segment that stream frame `frame` goes into, and the first frame of segment `index`.
    std::uint64_t SegmentOf(std::uint64_t frame) const { return frame / frames_; }
    std::uint64_t FirstFrame(std::uint64_t index) const { return index * frames_; }

    // A part of a block that goes into one segment: `bytes` from `offset` in the block.
    struct Piece {
        std::uint64_t segment = 0;
        std::size_t offset = 0;
        std::size_t bytes = 0;
    };
    // The pieces of a block of whole frames whose first frame is stream frame `firstFrame`, in order.
    std::vector<Piece> Split(std::uint64_t firstFrame, std::size_t blockBytes) const;

    // Segments a run of `totalFrames` frames has (0: not known).
    std::uint64_t SegmentCount(std::uint64_t totalFrames) const;

private:
    SegmentPlan(std::uint64_t frames, std::size_t frameBytes) : frames_(frames), frameBytes_(frameBytes) {}
    std::uint64_t frames_;
    std::size_t frameBytes_;
};

// The digits an index is padded to: 6, or as many as the last of `segments` needs (0: not known).
int SegmentIndexDigits(std::uint64_t segments);
// "<stem>-<index>", the index zero-padded to `digits`.
std::string SegmentName(const std::string& stem, std::uint64_t index, int digits);

class SegmentRetention {
public:
    // keep: the most closed segments kept, 0 for no limit; budget: the most bytes the segments may take,
    // 0 for none; segmentBytes: a whole segment's size. Empty with `error` set when the budget cannot hold
    // two whole segments.
    static std::optional<SegmentRetention> Make(std::uint64_t keep, std::uint64_t budget,
                                                std::uint64_t segmentBytes, std::string& error);

    // Segment `index` (each one above the last) closed with `bytes`: the segments to delete now, oldest
    // first.
    std::vector<std::uint64_t> Closed(std::uint64_t index, std::uint64_t bytes);
    // The segments kept, oldest first.
    std::vector<std::uint64_t> Kept() const;

private:
    SegmentRetention(std::uint64_t keep, std::uint64_t budget, std::uint64_t segmentBytes)
        : keep_(keep), budget_(budget), segmentBytes_(segmentBytes) {}
    struct KeptSegment {
        std::uint64_t index;
        std::uint64_t bytes;
    };
    std::uint64_t keep_;
    std::uint64_t budget_;
    std::uint64_t segmentBytes_;
    std::deque<KeptSegment> kept_;
    std::uint64_t keptBytes_ = 0;
};

}  // namespace vorn_acquire

#endif
