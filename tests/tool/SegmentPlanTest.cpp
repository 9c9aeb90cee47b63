// SPDX-License-Identifier: Apache-2.0
// Where a run's segments are cut, how they are named and which are kept.
#include "SegmentPlan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_acquire {
namespace {

// Checks the arithmetic that divides a stream into segments of whole frames, the names built from
// segment indices, and the choice of segments to delete. SegmentPlan::Make turns a duration or a
// size into a frame count, and Split cuts one block given the frame it starts at, so the caller
// keeps the running frame number. SegmentRetention holds state instead: it is told of each segment
// as it closes, answers with those to delete, and lists the rest in Kept. Both Make functions
// return an empty result and fill in the error when a request cannot be met.
TEST(SegmentPlan, SegmentsAreWholeFramesOfTheDurationOrSize) {
    // Each case gives a duration or a size and leaves the other 0. A duration rounds to the
    // nearest frame, a size rounds down, and both yield at least one frame.
    const struct {
        const char* what;
        double seconds;
        std::uint64_t bytes;
        std::size_t frameBytes;
        double frameRate;
        std::uint64_t frames;
    } cases[] = {
        {"10 s at 10e6 frames/s", 10.0, 0, 4, 10e6, 100000000},
        {"0.5 s at 2.5e6 frames/s", 0.5, 0, 8, 2.5e6, 1250000},
        {"a duration rounded to the nearest frame", 1e-6, 0, 4, 1.5e6, 2},  // 1.5 frames
        {"shorter than a frame: one", 1e-9, 0, 4, 10e6, 1},
        {"500M in frames of 6 bytes, the rest of a frame left out", 0.0, 500000000, 6, 1e6, 83333333},
        {"4G in frames of 16 bytes", 0.0, 4000000000, 16, 1e6, 250000000},
        {"a size below a frame: one frame", 0.0, 3, 4, 1e6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto plan = SegmentPlan::Make(c.seconds, c.bytes, c.frameBytes, c.frameRate, error);
        ASSERT_TRUE(plan) << error;
        EXPECT_EQ(plan->FramesPerSegment(), c.frames);
        // The segment can be smaller than the size asked for: 83333333 frames of 6 bytes are
        // 499999998 bytes, 2 short of 500M.
        EXPECT_EQ(plan->SegmentBytes(), c.frames * c.frameBytes);
    }
    std::string error;
    // 1e12 s at 500e6 frames/s is 5e20 frames, beyond the 1.8e19 or so that 64 bits hold, so it
    // must be refused, not wrapped.
    EXPECT_FALSE(SegmentPlan::Make(1e12, 0, 4, 500e6, error));
    EXPECT_NE(error.find("more frames than can be counted"), std::string::npos) << error;
}

// Blocks of any size, cut at the seams: every byte goes to one segment, in order, each segment gets
// exactly its frames, and every seam is at a frame boundary.
TEST(SegmentPlan, SplittingBlocksLosesAndRepeatsNothing) {
    constexpr std::size_t kFrameBytes = 6;
    std::string error;
    // 47 bytes hold 7 frames of 6; the 5 left over are less than a frame.
    const auto plan = SegmentPlan::Make(0.0, 7 * kFrameBytes + 5, kFrameBytes, 1e6, error);  // 7 frames
    ASSERT_TRUE(plan) << error;
    // Blocks below, equal to and above a segment's 7 frames. The first block of 20 is cut into 7,
    // 7 and 6 frames; the next starts at frame 20, one short of a seam, and is cut into 1, 7, 7
    // and 5.
    for (const std::uint64_t blockFrames : {1u, 3u, 7u, 8u, 20u}) {
        SCOPED_TRACE(blockFrames);
        std::vector<std::uint64_t> segmentBytes;
        std::uint64_t frame = 0;
        std::uint64_t byte = 0;  // the stream's next byte, as pieces hand them out
        for (int block = 0; block < 10; ++block) {
            const std::size_t blockBytes = blockFrames * kFrameBytes;
            std::size_t offset = 0;
            for (const SegmentPlan::Piece& piece : plan->Split(frame, blockBytes)) {
                EXPECT_EQ(piece.offset, offset) << "the pieces follow one another";
                EXPECT_EQ(piece.bytes % kFrameBytes, 0u);
                EXPECT_GT(piece.bytes, 0u);
                // Worked out from the test's own byte count, not from the plan: byte 84 is frame
                // 14, the first of segment 2.
                EXPECT_EQ(piece.segment, (byte / kFrameBytes) / 7) << "the frame's own segment";
                // New entries start at zero, so a segment that was skipped over shows up as too
                // small below.
                if (segmentBytes.size() <= piece.segment) segmentBytes.resize(piece.segment + 1);
                segmentBytes[piece.segment] += piece.bytes;
                offset += piece.bytes;
                byte += piece.bytes;
            }
            EXPECT_EQ(offset, blockBytes) << "the whole block";
            frame += blockFrames;
        }
        // Ten blocks of 20 frames make 200 frames: 28 full segments and one of 4. Ten blocks of 7
        // end on a seam and must not count an empty eleventh segment.
        ASSERT_EQ(segmentBytes.size(), plan->SegmentCount(frame));
        for (std::size_t k = 0; k + 1 < segmentBytes.size(); ++k)
            EXPECT_EQ(segmentBytes[k], 7 * kFrameBytes) << k;
        EXPECT_EQ(segmentBytes.back(), (frame - 7 * (segmentBytes.size() - 1)) * kFrameBytes);
    }
}

TEST(SegmentPlan, NamesAreZeroPaddedSoThatTheySortInOrder) {
    // Six digits are the least, even for a count of 0.
    EXPECT_EQ(SegmentName("run", 0, SegmentIndexDigits(0)), "run-000000");
    EXPECT_EQ(SegmentName("run", 42, SegmentIndexDigits(100)), "run-000042");
    EXPECT_EQ(SegmentName("a/b.c", 7, 6), "a/b.c-000007");
    EXPECT_EQ(SegmentIndexDigits(1000000), 6) << "indices 0 to 999999";
    // The argument is a count, so the highest index is one less: here 1000000, which needs a
    // seventh digit.
    EXPECT_EQ(SegmentIndexDigits(1000001), 7);
    EXPECT_EQ(SegmentName("run", 5, SegmentIndexDigits(1000001)), "run-0000005");
    EXPECT_EQ(SegmentName("run", 1234567, 6), "run-1234567") << "never cut";
}

TEST(SegmentRetention, KeepsTheNewestWithinTheCountAndTheBudget) {
    struct Case {
        const char* what;
        std::uint64_t keep;
        std::uint64_t budget;
        std::vector<std::uint64_t> closedBytes;           // segments 0, 1, ... closing
        std::vector<std::vector<std::uint64_t>> deleted;  // after each
        std::vector<std::uint64_t> kept;
    };
    // A budget must also leave room for a full segment still being written. With 300, closing 100,
    // 100 and 40 would need 240 + 100 = 340, so segment 0 goes and 240 remain in use. With 250,
    // two closed segments already need 300, so the limit of 3 is never reached.
    const Case cases[] = {
        {"keep all", 0, 0, {100, 100, 100}, {{}, {}, {}}, {0, 1, 2}},
        {"keep 2", 2, 0, {100, 100, 100, 100}, {{}, {}, {0}, {1}}, {2, 3}},
        {"keep 1", 1, 0, {100, 100, 100}, {{}, {0}, {1}}, {2}},
        // Segments of 100 bytes: 350 holds two closed ones and the one being written.
        {"a budget", 0, 350, {100, 100, 100, 100}, {{}, {}, {0}, {1}}, {2, 3}},
        {"a budget and a short last segment", 0, 300, {100, 100, 40}, {{}, {}, {0}}, {1, 2}},
        {"the tighter of both", 3, 250, {100, 100, 100}, {{}, {0}, {1}}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto retention = SegmentRetention::Make(c.keep, c.budget, 100, error);
        ASSERT_TRUE(retention) << error;
        // Each answer lists only what this closing pushes out, not what was deleted before.
        for (std::size_t k = 0; k < c.closedBytes.size(); ++k)
            EXPECT_EQ(retention->Closed(k, c.closedBytes[k]), c.deleted[k]) << "closing " << k;
        EXPECT_EQ(retention->Kept(), c.kept);
    }
    std::string error;
    // The least budget is two full segments, one closed and one being written: 200 bytes here.
    EXPECT_FALSE(SegmentRetention::Make(0, 199, 100, error));
    EXPECT_EQ(error, "a budget of 199 bytes cannot hold two segments of 100 bytes");
}

}  // namespace
}  // namespace vorn_acquire
