// SPDX-License-Identifier: Apache-2.0
// Runs the built tool against the simulated card and checks the data file it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ToolRunner.h"

namespace {

using tool_test::DefaultDataFile;
using tool_test::FileSize;
using tool_test::ReadFile;
using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolProcess;
using tool_test::ToolRun;

// Callback capture is the tool's default, so just the other mode needs a flag. The arguments are
// taken by value, which leaves the caller's case unchanged for its second run.
std::vector<std::string> WithMode(std::vector<std::string> args, bool callback) {
    if (!callback) args.push_back("--no-callback");
    return args;
}

TEST(Acquisition, FileHoldsExactlyTheCaptureSizeInBothModes) {
    struct Case {
        std::vector<std::string> args;
        std::string file;  // where the data end up; empty: the default
        std::int64_t bytes;
    };
    // 10e6 samples x 2 channels x 2 bytes are 40000000; with DDC, 8M / 4 x 4 bytes are 8000000.
    // The 0 in the last row marks a size that depends on the mode and is worked out in the loop.
    const std::vector<Case> cases = {
        {{"--sample-rate", "10e6", "--channels", "2", "--ddc-factor", "0", "--length", "1"}, "", 40000000},
        {{"--sample-rate", "8M", "--channels", "1", "--ddc-factor", "4", "--length", "1", "--file",
          "ddc.dat"},
         "ddc.dat",
         8000000},
        {{"--sample-rate", "1M", "--channels", "3", "--length", "2", "--file", "three"}, "three", 0},
    };
    for (const Case& c : cases) {
        for (const bool callback : {true, false}) {
            // Each run gets its own directory, so a file left by the other mode can't be measured
            // by mistake.
            const ScratchDirectory directory;
            const ToolRun run = RunTool(WithMode(c.args, callback), directory);
            // Streaming widens three channels to four; the driver's own file gets ".dat" appended.
            const std::string file = c.file.empty()                   ? DefaultDataFile(callback)
                                     : c.file == "three" && !callback ? "three.dat"
                                                                      : c.file;
            // Two seconds at 1M are 2000000 samples of 2 bytes per channel: 16000000 bytes when
            // streamed as four channels, 12000000 in the driver's file with three.
            const std::int64_t bytes = c.bytes != 0 ? c.bytes : (callback ? 4 : 3) * 2 * 2000000;
            // Succeeded has no using-declaration above; it is found through the namespace of its
            // ToolRun argument. It also accepts exit status 1 if the card's rate is the one
            // complaint, so a slow machine doesn't fail the test.
            EXPECT_TRUE(Succeeded(run)) << c.file << " callback " << callback << "\n" << run.err << run.out;
            EXPECT_EQ(FileSize(directory.File(file)), bytes) << c.file << " callback " << callback;
            EXPECT_NE(run.out.find("capture size reached"), std::string::npos) << run.out;
        }
    }
}

// Power of the frequency `cyclesPerSample` in one channel of interleaved int16 data.
double TonePower(const std::string& data, std::size_t samplesPerFrame, std::size_t offset, bool complex,
                 double cyclesPerSample, std::size_t frames) {
    // Reads a little-endian int16 by its index in samples. The bytes go through unsigned char so
    // that a low byte of 0x80 or more isn't sign-extended over the high one; the cast to int16
    // then restores the sign, so FF FF gives 65535 and then -1.
    const auto sample = [&](std::size_t index) {
        const auto low = static_cast<unsigned char>(data[2 * index]);
        const auto high = static_cast<unsigned char>(data[2 * index + 1]);
        return static_cast<double>(static_cast<std::int16_t>(low | (high << 8)));
    };
    // This is a single bin of a Fourier transform: a tone at the wanted frequency is turned back
    // to a constant and adds up, while other frequencies keep rotating and cancel.
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        const std::size_t at = n * samplesPerFrame + offset;
        const std::complex<double> x = complex ? std::complex<double>(sample(at), sample(at + 1))
                                               : std::complex<double>(sample(at), 0.0);
        sum += x * std::polar(1.0, -2.0 * M_PI * cyclesPerSample * static_cast<double>(n));
    }
    // The scale is arbitrary, which is enough because callers compare powers only with each other.
    return std::norm(sum) / static_cast<double>(frames);
}

TEST(Acquisition, ChannelCarriesItsToneAtTheExpectedFrequency) {
    // Channel c carries a tone at (c + 1) / 16 of the output sample rate; DDC output is complex, so the
    // tone must sit at the positive frequency and not at its mirror image.
    struct Case {
        std::vector<std::string> args;
        bool ddc;
    };
    const std::vector<Case> cases = {
        {{"--sample-rate", "1.6M", "--channels", "2", "--length", "1"}, false},
        {{"--sample-rate", "16M", "--channels", "2", "--ddc-factor", "8", "--ddc-freq", "3M", "--length",
          "1"},
         true},
    };
    // A multiple of 16, so a tone at k / 16 completes whole turns (4096 for k = 1) and the other
    // tones cancel instead of leaking into the bin being measured.
    constexpr std::size_t kFrames = 65536;
    for (const Case& c : cases) {
        for (const bool callback : {true, false}) {
            const ScratchDirectory directory;
            const ToolRun run = RunTool(WithMode(c.args, callback), directory);
            ASSERT_TRUE(Succeeded(run)) << run.err << run.out;
            const std::string data = ReadFile(directory.File(DefaultDataFile(callback)));
            const std::size_t samplesPerFrame = c.ddc ? 4 : 2;
            // TonePower indexes the data without a bounds check, so a short file has to end the
            // test here. The DDC case needs 65536 x 4 x 2 = 524288 bytes.
            ASSERT_GE(data.size(), kFrames * samplesPerFrame * 2);
            const std::size_t offset = c.ddc ? 2 : 1;  // channel 1
            const auto power = [&](double cycles) {
                return TonePower(data, samplesPerFrame, offset, c.ddc, cycles, kFrames);
            };
            const double tone = power(2.0 / 16);
            const std::string label =
                std::string(c.ddc ? "DDC" : "raw") + " callback " + (callback ? "1" : "0");
            // Swapped or shifted channels would put channel 0's tone here; the factor of 1000
            // demands 30 dB between them.
            EXPECT_GT(tone, 1000 * power(1.0 / 16)) << label << ": channel 0's tone in channel 1";
            EXPECT_GT(tone, 1000 * power(3.0 / 16)) << label;
            // Real samples have equal power at a frequency and its negative, so the mirror image
            // can be told apart only in I/Q data.
            if (c.ddc) {
                EXPECT_GT(tone, 1000 * power(-2.0 / 16)) << label << ": mirror image";
            }
        }
    }
}

TEST(Acquisition, CardRefusalExitsWithOneAndSaysWhy) {
    const ScratchDirectory directory;
    const ToolRun run = RunTool({"--channels", "5"}, directory);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("SetPara"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("chEnable"), std::string::npos) << "the driver names the setting at fault:\n"
                                                           << run.out;
    // FileSize gives -1 for a missing file, whereas an empty one would give 0 and fail.
    EXPECT_EQ(FileSize(directory.File("acquisition.sigmf-data")), -1)
        << "no data file for a refused acquisition";
}

TEST(Acquisition, InterruptStopsCleanlyWithTheFileComplete) {
    // In real time one channel at 20M samples/s writes 40 MB/s, which keeps a run without a
    // capture size from filling the disk at the simulated card's fast pace.
    tool_test::RunConditions realTime;
    realTime.realTime = true;
    for (const bool callback : {true, false}) {
        const ScratchDirectory directory;
        // Real time and no capture size: only the signal ends this run.
        ToolProcess tool(WithMode({"--sample-rate", "20M", "--channels", "1", "--length", "0"}, callback),
                         directory, realTime);
        const std::string file = directory.File(DefaultDataFile(callback));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits past both "no file yet" (-1) and "still empty" (0), so that the signal meets a
        // recording under way and not the tool's start. After ten seconds the signal goes out
        // anyway, and the tool is still waited for.
        while (FileSize(file) <= 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        tool.Signal(SIGINT);
        const ToolRun run = tool.Wait();
        EXPECT_TRUE(Succeeded(run)) << run.err;
        EXPECT_NE(run.out.find("Run summary (interrupted)"), std::string::npos) << run.out;
        // Measured after Wait, when the tool has ended and the size can no longer grow.
        const std::int64_t bytes = FileSize(file);
        EXPECT_GT(bytes, 0);
        // One channel of int16 samples: an odd size would mean half a sample at the end.
        EXPECT_EQ(bytes % 2, 0);
        // The summary's count is the size of the finished file: nothing was left in a buffer.
        EXPECT_NE(run.out.find(DefaultDataFile(callback) + (", " + std::to_string(bytes)) + " bytes"),
                  std::string::npos)
            << run.out;
    }
}

}  // namespace
