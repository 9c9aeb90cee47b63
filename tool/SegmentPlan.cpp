// SPDX-License-Identifier: Apache-2.0
#include "SegmentPlan.h"

#include <algorithm>
#include <cmath>

namespace vorn_acquire {
namespace {

// Frame counts stay below this, so that frame * frameBytes cannot overflow for any frame the card gives.
constexpr double kMostFrames = 4611686018427387904.0;  // 2^62

}  // namespace

// A size above 0 takes precedence and seconds is then ignored; only the duration branch can fail.
std::optional<SegmentPlan> SegmentPlan::Make(double seconds, std::uint64_t bytes, std::size_t frameBytes,
                                             double frameRate, std::string& error) {
    if (bytes > 0) {
        // The division rounds down to whole frames: 10000 bytes with 4096-byte frames give 2
        // frames. A size below one frame would give 0, which is raised to 1 because SegmentOf
        // divides by this count.
        return SegmentPlan(std::max<std::uint64_t>(1, bytes / frameBytes), frameBytes);
    }
    const double frames = std::round(seconds * frameRate);
    // Written as a negated "less than" so that NaN is refused too. It has to come before the cast
    // below, since converting a double that is out of range for the integer is undefined.
    if (!(frames < kMostFrames)) {
        error = "a segment that long holds more frames than can be counted";
        return std::nullopt;
    }
    return SegmentPlan(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(frames)), frameBytes);
}

// Walks the block from seam to seam. With 100 frames per segment, a 100-frame block starting at
// frame 250 gives segment 2 its first 50 frames (250 to 299) and segment 3 the other 50, at an
// offset of 50 frames.
std::vector<SegmentPlan::Piece> SegmentPlan::Split(std::uint64_t firstFrame, std::size_t blockBytes) const {
    std::vector<Piece> pieces;
    const std::uint64_t blockFrames = blockBytes / frameBytes_;
    for (std::uint64_t frame = firstFrame; frame < firstFrame + blockFrames;) {
        const std::uint64_t segment = SegmentOf(frame);
        // The piece ends at the next seam or at the block's end, whichever comes first; a block
        // longer than a segment therefore yields several pieces.
        const std::uint64_t end = std::min(FirstFrame(segment + 1), firstFrame + blockFrames);
        pieces.push_back({segment, static_cast<std::size_t>((frame - firstFrame) * frameBytes_),
                          static_cast<std::size_t>((end - frame) * frameBytes_)});
        frame = end;
    }
    return pieces;
}

std::uint64_t SegmentPlan::SegmentCount(std::uint64_t totalFrames) const {
    // Rounds up so that a short last segment counts: 250 frames at 100 per segment give 349 / 100
    // = 3.
    return totalFrames == 0 ? 0 : (totalFrames + frames_ - 1) / frames_;
}

int SegmentIndexDigits(std::uint64_t segments) {
    int digits = 1;
    // Indices start at 0, so the last one is segments - 1: 1000000 segments end at 999999 and need
    // 6 digits, one more segment needs 7.
    for (std::uint64_t last = segments > 0 ? segments - 1 : 0; last >= 10; last /= 10) ++digits;
    return std::max(6, digits);
}

std::string SegmentName(const std::string& stem, std::uint64_t index, int digits) {
    std::string number = std::to_string(index);
    // An index already wider than the padding is kept whole, never cut.
    if (number.size() < static_cast<std::size_t>(digits))
        number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
    return stem + "-" + number;
}

std::optional<SegmentRetention> SegmentRetention::Make(std::uint64_t keep, std::uint64_t budget,
                                                       std::uint64_t segmentBytes, std::string& error) {
    // Halving the budget avoids the overflow that doubling segmentBytes could cause.
    if (budget > 0 && budget / 2 < segmentBytes) {
        error = "a budget of " + std::to_string(budget) + " bytes cannot hold two segments of " +
                std::to_string(segmentBytes) + " bytes";
        return std::nullopt;
    }
    return SegmentRetention(keep, budget, segmentBytes);
}

std::vector<std::uint64_t> SegmentRetention::Closed(std::uint64_t index, std::uint64_t bytes) {
    kept_.push_back({index, bytes});
    keptBytes_ += bytes;
    std::vector<std::uint64_t> deleted;
    const auto tooMany = [this] {
        // Room for one whole segment still being written is added to the kept bytes. With a budget
        // of 250 and segments of 100, a second closed segment makes 200 + 100 > 250, so the oldest
        // goes and 100 + 100 fits.
        return (keep_ > 0 && kept_.size() > keep_) || (budget_ > 0 && keptBytes_ + segmentBytes_ > budget_);
    };
    // Stopping at one entry spares the segment just closed, which was pushed at the back.
    while (kept_.size() > 1 && tooMany()) {
        deleted.push_back(kept_.front().index);
        keptBytes_ -= kept_.front().bytes;
        kept_.pop_front();
    }
    return deleted;
}

std::vector<std::uint64_t> SegmentRetention::Kept() const {
    std::vector<std::uint64_t> indices;
    for (const auto& segment : kept_) indices.push_back(segment.index);
    return indices;
}

}  // namespace vorn_acquire
