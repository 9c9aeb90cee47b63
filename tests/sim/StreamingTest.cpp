// SPDX-License-Identifier: Apache-2.0
// Blocks streamed to the data function: sizes, totals, numbering, pacing and losses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "SimHarness.h"

namespace simtest {
namespace {

// Captures streams and checks their arithmetic: block sizes, totals, numbering, repetition and
// losses. Make() builds the settings, Capture() or a hand-written start runs them, and the
// recorder's blocks are compared with FrameBytes(), CaptureBytes() and the log's end line. Most
// tests use the fast delivery that SetUp() selects; the last two unset it, because pacing and
// overflow depend on real time. Tests that capture more than once reset the recorder and the log
// in between.
struct StreamCase {
    const char* name;
    CardSettings settings;
    int blockBytes;
};

void PrintTo(const StreamCase& value, std::ostream* out) { *out << value.name; }

// The mask has one bit per channel, the rate is before decimation, and capSize is in seconds. A
// ddcFactor of 0 means raw data.
CardSettings Make(int mask, double rate, int ddcFactor, double capSize, double ddcFreq = 0.0) {
    CardSettings settings;
    settings.chEnable = mask;
    settings.sampleRate = rate;
    settings.ddcFactor = ddcFactor;
    settings.capSize = capSize;
    settings.ddcFreq = ddcFreq;
    return settings;
}

class StreamingTest : public SimTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamingTest, ExactTotalInFrameAlignedNumberedBlocks) {
    const CardSettings& settings = GetParam().settings;
    const std::vector<Block> blocks = Capture(settings, GetParam().blockBytes);
    ASSERT_FALSE(blocks.empty());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t bytes = blocks[i].data.size();
        // Sequence numbers must run from 0 without gaps, which also shows that nothing was lost.
        EXPECT_EQ(blocks[i].sequence, static_cast<int>(i));
        EXPECT_EQ(bytes % settings.FrameBytes(), 0u) << "block " << i;
        EXPECT_LE(bytes, static_cast<std::size_t>(GetParam().blockBytes)) << "block " << i;
        // The last block takes the remainder and is exempt; all others must match the first.
        if (i + 1 < blocks.size()) {
            EXPECT_EQ(bytes, blocks[0].data.size()) << "only the last block is shorter";
        }
        total += bytes;
    }
    EXPECT_EQ(total, settings.CaptureBytes());
    // Returns at once, because Capture() has already waited for this line and left it in the log.
    const std::string end = WaitForLogLine("acquisition ended");
    EXPECT_NE(end.find("capture size"), std::string::npos) << end;
    EXPECT_NE(
        end.find(std::to_string(blocks.size()) + " blocks, " + std::to_string(total) + " bytes, 0 lost"),
        std::string::npos)
        << end;
}

// Several block sizes are deliberately not multiples of the frame. Four raw channels make 8-byte
// frames, so 1001 bytes hold 125 of them, or 1000 bytes; a limit of 3 bytes holds a single 2-byte
// frame. The case ddcOddBlockSize also rounds its total: 6667 frames of 8 bytes are 53336 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamingTest,
    ::testing::Values(StreamCase{"rawOneChannel", Make(0x1, 1e6, 0, 0.0105), 0xC00000},
                      StreamCase{"rawTwoChannelsOddTotal", Make(0x5, 10e6, 0, 0.0012345), 0xC00000},
                      StreamCase{"rawFourChannelsSmallBlocks", Make(0xF, 1e6, 0, 0.003), 1001},
                      StreamCase{"rawBlockOfOneFrame", Make(0x8, 1e3, 0, 0.5), 3},
                      StreamCase{"ddcThreeChannels", Make(0x7, 100e6, 10, 0.0021, 20e6), 0xC00000},
                      StreamCase{"ddcOddBlockSize", Make(0x3, 1e6, 3, 0.02), 4099},
                      StreamCase{"fourGigabytesPerSecond", Make(0xF, 500e6, 0, 0.01), 0xC00000}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The stream repeats exactly every period, in blocks that straddle its end, whether the period is whole
// pages (the card maps its memory again after itself) or not (the card copies it); the DDC's period is
// 2^20 / factor frames at most 65536.
TEST_F(SimTest, TheStreamRepeatsEveryPeriodAcrossBlocks) {
    struct Case {
        const char* what;
        CardSettings settings;
        std::size_t periodFrames;
    };
    // Each capSize yields more than three periods. The first two cases give 230000 frames against
    // 3 * 65536 = 196608. For factor 3, 2^20 / 3 is above the cap, so 65536 applies. For factor 20
    // it is 52428 frames of 4 bytes, or 209712 bytes, which is not a multiple of 4096, and 3.7 s
    // gives 185000 frames.
    const Case cases[] = {
        {"raw, two channels: 256 KiB", Make(0x5, 1e6, 0, 0.23), 65536},
        {"DDC by 3: 256 KiB", Make(0x1, 3e6, 3, 0.23, 0.5e6), 65536},
        {"DDC by 20: not whole pages", Make(0x1, 1e6, 20, 3.7, 0.1e6), 52428},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder and the log are shared by all cases; leftovers would join the next stream
        // and satisfy its wait too early.
        Recorder::Reset();
        ClearLog();
        // 100000 does not divide any of the periods, so blocks run across the period's end.
        Capture(c.settings, 100000);
        const std::vector<unsigned char> stream = Recorder::Stream();
        const std::size_t period = c.periodFrames * c.settings.FrameBytes();
        ASSERT_EQ(stream.size(), c.settings.CaptureBytes());
        ASSERT_GT(stream.size(), 3 * period);
        std::size_t differing = 0;
        // Compares each byte with the one a period later; the bound stops the index before it
        // passes the end.
        for (std::size_t i = 0; i + period < stream.size(); ++i) differing += stream[i] != stream[i + period];
        EXPECT_EQ(differing, 0u);
        // A constant stream would pass the comparison above, so the first period must hold more
        // than one byte value.
        EXPECT_NE(std::count(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(period), stream[0]),
                  static_cast<std::ptrdiff_t>(period))
            << "a period of one byte value";
    }
}

TEST_F(SimTest, SameSettingsGiveTheSameBytes) {
    const CardSettings settings = Make(0xF, 1e6, 5, 0.01, 0.1e6);
    // The comma operator finishes the capture, drops its blocks and then reads the joined stream.
    const std::vector<unsigned char> first = (Capture(settings), Recorder::Stream());
    Recorder::Reset();
    ClearLog();
    const std::vector<unsigned char> second = (Capture(settings), Recorder::Stream());
    // Rules out two equal but empty or truncated streams. Here 2000 frames of 16 bytes make 32000.
    ASSERT_EQ(first.size(), settings.CaptureBytes());
    EXPECT_EQ(first, second);
}

TEST_F(SimTest, RealTimeDeliveryIsNeverAheadOfTheRate) {
    UnsetEnvironment("RMID_SIM_FAST");
    const CardSettings settings = Make(0x1, 1e5, 0, 0.05);
    // Taken before the settings are written, so setup time can lengthen the measurement but never
    // shorten it.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Block> blocks = Capture(settings);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 5000 frames at 1e5 per second last 50 ms. There is no upper limit, so a loaded machine does
    // not fail the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(50));
    // The whole capture is 10000 bytes, far below the block limit, so more than one block shows
    // that delivery is split by time.
    EXPECT_GT(blocks.size(), 1u);
    const std::string started = WaitForLogLine("acquisition started");
    EXPECT_NE(started.find("in real time"), std::string::npos) << started;
}

TEST_F(SimTest, SlowHostLosesTheOldestBlocksBeyondItsBuffers) {
    UnsetEnvironment("RMID_SIM_FAST");
    // 10 ms blocks, 2 buffers: a host that stalls 150 ms on the first block it gets overflows the card.
    // (A delivery thread that starts late on a loaded machine may already have lost block 0.)
    const CardSettings settings = Make(0x1, 1e5, 0, 0.3);
    static std::atomic<bool> stalled;
    // The flag is static and keeps its value between runs in one process, so it is cleared here.
    stalled = false;
    Recorder::SetHook([](int) {
        // The exchange returns the old value, so just the first delivered block stalls. In 150 ms
        // about 15 blocks fall due against 2 buffers.
        if (!stalled.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    ASSERT_TRUE(WriteEntries(device_, settings.Entries()));
    ASSERT_EQ(RMidSetADCardFetchDataCallback(device_, 0, Recorder::Fetch, 2, 0xC00000), 0);
    ASSERT_TRUE(RMidStartADCard(device_, 0));
    const std::string end = WaitForLogLine("acquisition ended");
    ASSERT_TRUE(RMidStopADCard(device_));
    const std::vector<Block> blocks = Recorder::Blocks();
    ASSERT_GE(blocks.size(), 2u);
    // If the first block received is number 2, blocks 0 and 1 were already lost.
    int lost = blocks.front().sequence;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            ASSERT_GT(blocks[i].sequence, blocks[i - 1].sequence);
            // Adds the gap between neighbours: 9 after 4 means 5 to 8 are missing, and 9 - 4 - 1 =
            // 4.
            lost += blocks[i].sequence - blocks[i - 1].sequence - 1;
        }
        bytes += blocks[i].data.size();
    }
    EXPECT_GT(lost, 0);
    // 0.3 s in blocks of 10 ms. Losses at the very end would leave no gap to count, so the sum
    // below would fall short of 30.
    const int expectedBlocks = 30;
    EXPECT_EQ(static_cast<int>(blocks.size()) + lost, expectedBlocks);
    EXPECT_NE(end.find(std::to_string(blocks.size()) + " blocks, " + std::to_string(bytes) + " bytes, " +
                       std::to_string(lost) + " lost"),
              std::string::npos)
        << end;
}

}  // namespace
}  // namespace simtest
