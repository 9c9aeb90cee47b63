// SPDX-License-Identifier: Apache-2.0
// The frame of the first sample whose magnitude reaches the level, whichever way the stream is cut into
// blocks.
#include "LevelTrigger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorn_acquire {
namespace {

// Little-endian bytes of 16-bit values.
std::vector<unsigned char> Bytes(const std::vector<int>& values) {
    std::vector<unsigned char> bytes;
    for (const int value : values) {
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        bytes.push_back(static_cast<unsigned char>(bits & 0xFF));
        bytes.push_back(static_cast<unsigned char>(bits >> 8));
    }
    return bytes;
}

std::vector<std::uint64_t> ScanWhole(LevelTrigger trigger, const std::vector<unsigned char>& bytes) {
    std::vector<std::uint64_t> triggers;
    trigger.Scan(bytes.data(), bytes.size(), triggers);
    return triggers;
}

// -6 dBFS: 32768 * 10^(-6/20) = 16422.9, so 16423 passes and 16422 does not.
TEST(LevelTrigger, FindsTheFirstSampleAtTheLevel) {
    const struct {
        const char* what;
        bool ddc;
        int channels;
        double dbfs;
        int channel;
        std::vector<int> values;  // frames one after another
        std::vector<std::uint64_t> triggers;
    } cases[] = {
        {"raw, just below and then at it", false, 1, -6.0, -1, {16422, -16422, 0, 16423, 16423}, {3}},
        {"raw, a negative sample", false, 1, -6.0, -1, {100, -16423, 100}, {1}},
        {"any channel", false, 2, -6.0, -1, {0, 0, 0, 0, 0, 0, 20000, 0, 0, 0, 0, 20000}, {3}},
        {"channel 1 only", false, 2, -6.0, 1, {0, 0, 0, 0, 0, 0, 20000, 0, 0, 0, 0, 20000}, {5}},
        {"channel 0 only", false, 2, -6.0, 0, {0, 0, 0, 0, 0, 0, 20000, 0, 0, 0, 0, 20000}, {3}},
        // |12000 + 12000j| = 16970.6: the magnitude passes where neither part does.
        {"DDC magnitude", true, 1, -6.0, -1, {16000, 0, 0, 16000, 12000, 12000}, {2}},
        {"DDC, the second channel", true, 2, -6.0, 1, {20000, 0, 0, 0, 0, 0, 0, 17000}, {1}},
        // 0 dBFS is 32768: only -32768 reaches it.
        {"full scale", false, 1, 0.0, -1, {32767, -32767, -32768}, {2}},
        {"never", false, 1, -1.0, -1, {1000, -1000, 29000}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScanWhole(LevelTrigger(c.ddc, c.channels, c.dbfs, c.channel, 1000), Bytes(c.values)),
                  c.triggers);
    }
}

// Blocks cut anywhere, inside a frame or a sample too, find the same frames as one pass over it all.
TEST(LevelTrigger, BlocksCutAnywhereGiveTheSameFrames) {
    std::vector<int> values;
    for (int frame = 0; frame < 40; ++frame) {
        const bool loud = frame == 7 || frame == 8 || frame == 19 || frame == 31;
        values.push_back(loud ? -30000 : 500);      // I
        values.push_back(frame == 25 ? 30000 : 0);  // Q
        values.push_back(0);
        values.push_back(0);
    }
    const std::vector<unsigned char> stream = Bytes(values);
    const LevelTrigger fresh(true, 2, -3.0, -1, 4);
    const std::vector<std::uint64_t> whole = ScanWhole(fresh, stream);
    // 8 is within the hold-off of 7; 19, 25 and 31 are not within 4 of the one before.
    ASSERT_EQ(whole, (std::vector<std::uint64_t>{7, 19, 25, 31}));
    for (std::size_t blockBytes = 1; blockBytes <= 20; ++blockBytes) {
        SCOPED_TRACE(blockBytes);
        LevelTrigger trigger = fresh;
        std::vector<std::uint64_t> triggers;
        for (std::size_t at = 0; at < stream.size(); at += blockBytes)
            trigger.Scan(stream.data() + at, std::min(blockBytes, stream.size() - at), triggers);
        EXPECT_EQ(triggers, whole);
        EXPECT_EQ(trigger.Frames(), 40u);
    }
}

// A burst above the level gives one trigger; the next one after the hold-off another.
TEST(LevelTrigger, TheHoldOffMakesABurstOneTrigger) {
    std::vector<int> values(100, 0);
    for (int i = 10; i < 30; ++i) values[static_cast<std::size_t>(i)] = i % 2 == 0 ? 30000 : -30000;
    values[45] = 30000;  // 35 after the first: inside a hold-off of 36, outside one of 35
    values[80] = 30000;
    EXPECT_EQ(ScanWhole(LevelTrigger(false, 1, -6.0, -1, 36), Bytes(values)),
              (std::vector<std::uint64_t>{10, 80}));
    EXPECT_EQ(ScanWhole(LevelTrigger(false, 1, -6.0, -1, 35), Bytes(values)),
              (std::vector<std::uint64_t>{10, 45, 80}));
    EXPECT_EQ(ScanWhole(LevelTrigger(false, 1, -6.0, -1, 0), Bytes(values)).size(), 22u) << "every frame";
}

}  // namespace
}  // namespace vorn_acquire
