// SPDX-License-Identifier: Apache-2.0
// Recordings of the built tool against the simulated card, opened by Debian's Python and numpy from
// their SigMF description alone, as a user's script opens them: every channel's tone is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "ToolRunner.h"

namespace {

using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolRun;

// The simulated card's tone of channel c, above the DDC frequency for DDC data (docs/simulator.md).
double SimulatedTone(int channel, double frameRate, int decimation) {
    const long period = decimation == 0 ? 65536 : std::clamp(1048576L / decimation, 1024L, 65536L);
    return std::round(static_cast<double>(period) * (channel + 1) / 16.0) * frameRate /
           static_cast<double>(period);
}

struct RecordingCase {
    const char* what;
    std::vector<std::string> args;
    const char* meta;  // the description the run leaves
    double sampleRate;
    int decimation;
    double ddcFreq;
    int fileChannels;
};

TEST(SigmfNumpy, FindsEveryChannelsToneFromTheDescriptionAlone) {
    const RecordingCase cases[] = {
        {"raw", {}, "acquisition.sigmf-meta", 10e6, 0, 0.0, 2},
        {"three channels widened to four",
         {"--channels", "3", "--sample-rate", "8M", "--file", "w.dat"},
         "w.sigmf-meta",
         8e6,
         0,
         0.0,
         4},
        {"DDC, conforming pair",
         {"--sample-rate", "100M", "--ddc-factor", "40", "--ddc-freq", "20M", "--file", "run.sigmf-data"},
         "run.sigmf-meta",
         100e6,
         40,
         20e6,
         2},
        {"DDC recorded by the driver",
         {"--no-callback", "--channels", "1", "--sample-rate", "50M", "--ddc-factor", "8", "--ddc-freq",
          "10M", "--file", "x.sigmf-data", "--sha512"},
         "x.sigmf-meta",
         50e6,
         8,
         10e6,
         1},
    };
    for (const RecordingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDirectory directory;
        const ToolRun run = RunTool(c.args, directory);
        ASSERT_TRUE(Succeeded(run)) << run.err << run.out;
        const CommandResult read =
            RunCommand(std::string(PYTHON_WITH_NUMPY) + " " + ShellQuote(SIGMF_TONES_SCRIPT) + " " +
                       ShellQuote(directory.File(c.meta)));
        ASSERT_EQ(read.exitCode, 0) << read.output;

        const double frameRate = c.decimation == 0 ? c.sampleRate : c.sampleRate / c.decimation;
        std::istringstream lines(read.output);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "frames=" + std::to_string(static_cast<long long>(std::round(frameRate))));
        int channels = 0;
        for (; std::getline(lines, line); ++channels) {
            int channel = -1;
            double frequency = 0.0;
            ASSERT_EQ(std::sscanf(line.c_str(), "channel=%d frequency_hz=%lf", &channel, &frequency), 2)
                << line;
            EXPECT_EQ(channel, channels);
            // Within a bin of the 65536-point FFT (the DDC tones lie between its bins).
            EXPECT_NEAR(frequency, c.ddcFreq + SimulatedTone(channel, frameRate, c.decimation),
                        frameRate / 65536)
                << line;
        }
        EXPECT_EQ(channels, c.fileChannels) << read.output;
    }
}

}  // namespace
