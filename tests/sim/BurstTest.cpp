// SPDX-License-Identifier: Apache-2.0
// RMID_SIM_BURSTS: channel 0 at full scale for 10 ms from frame round(T * frame rate) on, sample for
// sample against the same capture without bursts, in every way the card delivers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "SimHarness.h"

namespace simtest {
namespace {

// The plain signal's largest value, the tone's amplitude (8000) plus the noise's (200), is drawn up to
// full scale.
constexpr double kGain = 32767.0 / 8200.0;

// More blocks than any capture here has: the card holds them all for a late host, so that in real time
// a slow machine costs time, never a block. What is checked is where the bursts are, not the pace.
constexpr int kHoldsEveryBlock = 1 << 16;

std::vector<std::int16_t> Samples(const std::vector<unsigned char>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The stream of blocks in their order, whatever order they came in.
std::vector<std::int16_t> Ordered(const std::vector<Block>& blocks) {
    std::map<int, const Block*> bySequence;
    for (const Block& block : blocks) bySequence[block.sequence] = &block;
    std::vector<unsigned char> bytes;
    for (const auto& entry : bySequence)
        bytes.insert(bytes.end(), entry.second->data.begin(), entry.second->data.end());
    return Samples(bytes);
}

struct Span {
    std::uint64_t first;
    std::uint64_t end;
};

// Checks `bursty` against `plain` frame by frame: channel 0's samples (the frame's first
// `channelZeroSamples`) drawn up within the spans, everything else as it was. The largest channel 0
// sample in a span is returned.
int CheckBursts(const std::vector<std::int16_t>& plain, const std::vector<std::int16_t>& bursty,
                std::size_t frameSamples, std::size_t channelZeroSamples, const std::vector<Span>& spans) {
    EXPECT_EQ(bursty.size(), plain.size());
    int largest = 0;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < std::min(plain.size(), bursty.size()); ++i) {
        const std::uint64_t frame = i / frameSamples;
        const bool inBurst = i % frameSamples < channelZeroSamples &&
                             std::any_of(spans.begin(), spans.end(),
                                         [&](const Span& s) { return frame >= s.first && frame < s.end; });
        const auto expected =
            inBurst ? static_cast<std::int16_t>(std::lround(std::clamp(plain[i] * kGain, -32768.0, 32767.0)))
                    : plain[i];
        if (bursty[i] != expected && wrong++ < 5)
            ADD_FAILURE() << "frame " << frame << " sample " << i % frameSamples << ": " << bursty[i]
                          << ", expected " << expected << (inBurst ? " (in a burst)" : "");
        if (inBurst) largest = std::max(largest, std::abs(static_cast<int>(bursty[i])));
    }
    EXPECT_EQ(wrong, 0u);
    return largest;
}

class BurstTest : public SimTest {
protected:
    void TearDown() override {
        UnsetEnvironment("RMID_SIM_BURSTS");
        UnsetEnvironment("RMID_SIM_FAULTS");
        SetEnvironment("RMID_SIM_FAST", "1");
        SimTest::TearDown();
    }
    std::vector<std::int16_t> Stream(const CardSettings& settings, const char* bursts, int blockBytes) {
        if (bursts == nullptr) {
            UnsetEnvironment("RMID_SIM_BURSTS");
        } else {
            SetEnvironment("RMID_SIM_BURSTS", bursts);
        }
        Recorder::Reset();
        ClearLog();
        return Ordered(Capture(settings, blockBytes, kHoldsEveryBlock));
    }
};

TEST_F(BurstTest, ChannelZeroIsDrawnUpToFullScaleFromTheBurstsFrameFor10Ms) {
    CardSettings raw;
    raw.chEnable = 0x3;
    raw.sampleRate = 1e6;
    raw.capSize = 0.05;  // 50000 frames
    CardSettings ddc;    // 2.5e6 frames per second after decimation
    ddc.chEnable = 0xB;
    ddc.sampleRate = 10e6;
    ddc.ddcFactor = 4;
    ddc.ddcFreq = 1e6;
    ddc.capSize = 0.02;  // 50000 frames
    CardSettings withoutZero = raw;
    withoutZero.chEnable = 0x6;
    const struct {
        const char* what;
        CardSettings settings;
        const char* bursts;
        int blockBytes;
        std::size_t channelZeroSamples;
        std::vector<Span> spans;
    } cases[] = {
        // 12345.6 frames rounds up; 10 ms is 10000 frames, across blocks of 1000.
        {"raw, rounded to the nearest frame",
         raw,
         "0.0123456,0.03",
         4000,
         1,
         {{12346, 22346}, {30000, 40000}}},
        {"raw, in one block", raw, "0.0201", 0xC00000, 1, {{20100, 30100}}},
        {"raw, cut at the capture's end, one beyond it", raw, "0.045,7", 4000, 1, {{45000, 50000}}},
        {"raw, at the first frame", raw, "0", 4000, 1, {{0, 10000}}},
        // At 2.5e6 frames per second: 12500 and 22500, 25000 frames each, overlapping; I and Q both.
        {"DDC, bursts that overlap", ddc, "0.009,0.005", 24000, 2, {{12500, 47500}}},
        {"channel 0 not enabled", withoutZero, "0.01", 4000, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::int16_t> plain = Stream(c.settings, nullptr, c.blockBytes);
        const std::vector<std::int16_t> bursty = Stream(c.settings, c.bursts, c.blockBytes);
        const std::size_t frameSamples = c.settings.FrameBytes() / 2;
        const int largest = CheckBursts(plain, bursty, frameSamples, c.channelZeroSamples, c.spans);
        // Raw: the tone and its noise reach full scale; DDC's filtered noise keeps it a little lower.
        if (!c.spans.empty()) {
            EXPECT_GE(largest, c.settings.ddcFactor == 0 ? 32500 : 31000);
        }
        // Raw samples never pass 8200, so never clip; a DDC part that does is held at full scale.
        EXPECT_LE(largest, c.settings.ddcFactor == 0 ? 32767 : 32768);
    }
}

// Every entry that is not a number of seconds >= 0 is named once at the start and left out; the
// others still burst.
TEST_F(BurstTest, InvalidTimesAreReportedAndIgnored) {
    CardSettings raw;
    raw.sampleRate = 1e6;
    raw.capSize = 0.03;
    const std::vector<std::int16_t> plain = Stream(raw, nullptr, 4000);
    const std::vector<std::int16_t> bursty = Stream(raw, "x,-1,,inf,nan,1e999,0.25s, 0.1,0x10,0.01", 4000);
    CheckBursts(plain, bursty, 1, 1, {{10000, 20000}});
    std::vector<std::string> reported;
    for (const std::string& line : LogLines()) {
        if (line.find("burst time") != std::string::npos) reported.push_back(line);
    }
    std::vector<std::string> expected;
    for (const char* entry : {"x", "-1", "inf", "nan", "1e999", "0.25s", " 0.1", "0x10"})
        expected.push_back(std::string("RMidDriver: burst time \"") + entry +
                           "\" ignored (RMID_SIM_BURSTS takes seconds >= 0, such as 0.25)");
    EXPECT_EQ(reported, expected);
}

// The same bursts, to the same frames, whether the card streams in real time or as fast as the host
// takes the blocks, from several threads at once, or records its own file either way.
TEST_F(BurstTest, EveryDeliveryCarriesTheSameBursts) {
    CardSettings raw;
    raw.chEnable = 0x3;
    raw.sampleRate = 1e6;
    raw.capSize = 0.05;
    const std::vector<std::int16_t> plain = Stream(raw, nullptr, 4000);
    const std::vector<std::int16_t> fast = Stream(raw, "0.0123456,0.03", 4000);
    CheckBursts(plain, fast, 2, 1, {{12346, 22346}, {30000, 40000}});

    SetEnvironment("RMID_SIM_FAULTS", "multi-thread");
    EXPECT_EQ(Stream(raw, "0.0123456,0.03", 4000), fast) << "from several threads";
    UnsetEnvironment("RMID_SIM_FAULTS");
    UnsetEnvironment("RMID_SIM_FAST");
    EXPECT_EQ(Stream(raw, "0.0123456,0.03", 4000), fast) << "in real time";

    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("rmid-sim-bursts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    for (const bool realTime : {false, true}) {
        SCOPED_TRACE(realTime ? "file, in real time" : "file, as fast as it takes them");
        if (realTime) {
            UnsetEnvironment("RMID_SIM_FAST");
        } else {
            SetEnvironment("RMID_SIM_FAST", "1");
        }
        CardSettings toFile = raw;
        toFile.capMode = 1;
        toFile.path = (directory / "run").string();
        ClearLog();
        ASSERT_TRUE(WriteEntries(device_, toFile.Entries()));
        ASSERT_EQ(RMidSetADCardFetchDataCallback(device_, 0, nullptr, kHoldsEveryBlock, 4000), 0);
        ASSERT_TRUE(RMidStartADCard(device_, 1));
        const std::string end = WaitForLogLine("acquisition ended");
        EXPECT_NE(end.find(" 0 lost, file"), std::string::npos) << end;
        std::ifstream in(directory / "run.dat", std::ios::binary);
        EXPECT_EQ(Samples(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})), fast);
        EXPECT_TRUE(RMidStopADCard(device_));
    }
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace simtest
