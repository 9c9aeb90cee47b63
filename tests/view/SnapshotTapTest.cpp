// SPDX-License-Identifier: Apache-2.0
// The hand-over from the writer thread to the view: a snapshot starts on a frame and holds bytes that
// follow one another in the file, however the writer's spans are cut; while the view holds it nothing
// is copied; and a writer and a view on two threads agree on every snapshot.
#include "SnapshotTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using vorn_view::SnapshotTap;

// The file's bytes: byte i of the file is Byte(i).
unsigned char Byte(std::uint64_t offset) {
    return static_cast<unsigned char>((offset * 7 + offset / 251) & 0xFF);
}

// Offers the bytes [from, to) of the file in spans of the given sizes, cyclically.
void OfferFile(SnapshotTap& tap, std::uint64_t from, std::uint64_t to,
               const std::vector<std::size_t>& spans) {
    std::vector<unsigned char> span;
    std::size_t next = 0;
    for (std::uint64_t at = from; at < to;) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(spans[next++ % spans.size()], to - at));
        span.resize(size);
        for (std::size_t i = 0; i < size; ++i) span[i] = Byte(at + i);
        tap.Offer(span.data(), size);
        at += size;
    }
}

TEST(SnapshotTap, ASnapshotStartsOnAFrameAndHoldsTheBytesThatFollow) {
    const struct {
        std::size_t frameBytes;
        std::size_t frames;
        std::uint64_t before;  // bytes offered before the tap wants a snapshot (then the view was busy)
        std::vector<std::size_t> spans;
    } cases[] = {
        {4, 16, 0, {64}},           // one span, exactly the snapshot
        {16, 8, 0, {5, 7, 11}},     // spans cut across frames
        {16, 8, 3, {1}},            // byte by byte, starting inside a frame
        {8, 100, 1000, {4096}},     // spans larger than the snapshot
        {12, 10, 13, {12, 1, 23}},  // a frame size that is not a power of two
    };
    for (const auto& c : cases) {
        SnapshotTap tap(c.frames * c.frameBytes, c.frameBytes);
        // The first bytes go by while the view holds a snapshot of its own: a full tap copies nothing.
        OfferFile(tap, 0, c.frames * c.frameBytes, c.spans);
        ASSERT_NE(tap.Full(), nullptr);
        std::vector<unsigned char> held(tap.Full(), tap.Full() + tap.Capacity());
        const std::uint64_t end = c.frames * c.frameBytes + c.before;
        OfferFile(tap, c.frames * c.frameBytes, end, c.spans);
        EXPECT_TRUE(std::memcmp(held.data(), tap.Full(), held.size()) == 0) << "the held snapshot changed";

        tap.Rearm();
        OfferFile(tap, end, end + 3 * c.frames * c.frameBytes, c.spans);
        const unsigned char* snapshot = tap.Full();
        ASSERT_NE(snapshot, nullptr) << "frame " << c.frameBytes;
        const std::uint64_t start = (end + c.frameBytes - 1) / c.frameBytes * c.frameBytes;
        for (std::size_t i = 0; i < tap.Capacity(); ++i) {
            ASSERT_EQ(snapshot[i], Byte(start + i)) << "frame " << c.frameBytes << ", byte " << i;
        }
    }
}

// The writer passed over whole frames: a snapshot begun before is begun again with the bytes after them,
// so that none holds both sides of the jump.
TEST(SnapshotTap, ARestartBeginsTheSnapshotAgain) {
    constexpr std::size_t kFrameBytes = 8;
    constexpr std::size_t kFrames = 16;
    SnapshotTap tap(kFrames * kFrameBytes, kFrameBytes);
    OfferFile(tap, 0, 10 * kFrameBytes, {24});
    ASSERT_EQ(tap.Full(), nullptr);
    tap.Restart();
    // The file's bytes from frame 40 on: frames 10 to 39 were passed over.
    OfferFile(tap, 40 * kFrameBytes, 60 * kFrameBytes, {24});
    const unsigned char* snapshot = tap.Full();
    ASSERT_NE(snapshot, nullptr);
    for (std::size_t i = 0; i < tap.Capacity(); ++i) ASSERT_EQ(snapshot[i], Byte(40 * kFrameBytes + i)) << i;
    // A full snapshot is the view's: a restart leaves it whole.
    tap.Restart();
    EXPECT_EQ(tap.Full(), snapshot);
    EXPECT_EQ(snapshot[0], Byte(40 * kFrameBytes));
}

TEST(SnapshotTap, AViewOnAnotherThreadGetsWholeRunsOfFrames) {
    // Each 8-byte frame holds its own number, which does not wrap however long the view is kept from
    // running (a 32-bit count wrapped within 0.4 s on two loaded cores): a snapshot must hold
    // consecutive numbers, each later than the one before.
    using Frame = std::uint64_t;
    constexpr std::size_t kFrameBytes = sizeof(Frame);
    constexpr std::size_t kFrames = 1024;
    constexpr int kSnapshots = 50;
    SnapshotTap tap(kFrames * kFrameBytes, kFrameBytes);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<Frame> span(777);
        Frame number = 0;
        while (!done.load(std::memory_order_relaxed)) {
            for (Frame& frame : span) frame = number++;
            // 3 bytes short of whole frames, so that spans end inside frames.
            const auto* bytes = reinterpret_cast<const unsigned char*>(span.data());
            tap.Offer(bytes, span.size() * kFrameBytes - 3);
            tap.Offer(bytes + span.size() * kFrameBytes - 3, 3);
        }
    });
    Frame last = 0;
    for (int taken = 0; taken < kSnapshots;) {
        const unsigned char* snapshot = tap.Full();
        if (snapshot == nullptr) {
            std::this_thread::yield();
            continue;
        }
        std::vector<Frame> frames(kFrames);
        std::memcpy(frames.data(), snapshot, kFrames * kFrameBytes);
        for (std::size_t i = 1; i < kFrames; ++i) ASSERT_EQ(frames[i], frames[0] + i) << "snapshot " << taken;
        if (taken > 0) {
            EXPECT_GT(frames[0], last) << "a snapshot older than the one before";
        }
        last = frames[0];
        tap.Rearm();
        ++taken;
    }
    done.store(true);
    writer.join();
}

}  // namespace
