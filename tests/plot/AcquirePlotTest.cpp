// SPDX-License-Identifier: Apache-2.0
// vorn-acquire --plot against the simulated card: the plot shows the card's test tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "PeakLines.h"
#include "ToolRunner.h"

namespace {

using tool_test::RunTool;
using tool_test::ScratchDirectory;
using tool_test::ToolRun;

// The simulated card's test tone of channel c, where the card delivers it (docs/simulator.md): on the
// grid frame rate / P, at bin round(P (c + 1) / 16). Raw data have P = 65536; DDC data with
// decimation D have P = clamp(floor(2^20 / D), 1024, 65536) and show the tone at tone - ddcFreq.
double ExpectedTone(std::size_t channel, double frameRate, int decimation) {
    const double period =
        decimation == 0 ? 65536.0 : std::clamp(std::floor(1048576.0 / decimation), 1024.0, 65536.0);
    return std::round(period * static_cast<double>(channel + 1) / 16.0) * frameRate / period;
}

// The absolute_hz field of each peak line, in the order of the lines.
std::vector<double> AbsolutePeakFrequencies(const std::string& output) {
    std::vector<double> frequencies;
    for (const std::string& line : tool_test::LinesOf(output)) {
        const std::size_t at = line.find(" absolute_hz=");
        if (line.rfind("peak channel=", 0) == 0 && at != std::string::npos) {
            frequencies.push_back(std::stod(line.substr(at + 13)));
        }
    }
    return frequencies;
}

// Its amplitude, 8000 of 32768, in dBFS.
const double kToneLevel = 20.0 * std::log10(8000.0 / 32768.0);

TEST(AcquirePlot, PeaksSitAtTheSimulatedTonesInBothCaptureModes) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::size_t channels;  // as the card delivers them
        double frameRate;
        int decimation;
        double ddcFreq;
    } cases[] = {
        {"raw", {"--sample-rate", "4M", "--channels", "2"}, 2, 4e6, 0, 0.0},
        {"ddc",
         {"--sample-rate", "16M", "--ddc-freq", "3M", "--ddc-factor", "8", "--channels", "1"},
         1,
         2e6,
         8,
         3e6},
        {"ddc, decimation off the power-of-two grid",
         {"--sample-rate", "100M", "--ddc-freq", "20M", "--ddc-factor", "40", "--channels", "2"},
         2,
         2.5e6,
         40,
         20e6},
        {"ddc, three channels",
         {"--sample-rate", "8M", "--ddc-freq", "1.5M", "--ddc-factor", "4", "--channels", "3"},
         3,
         2e6,
         4,
         1.5e6},
    };
    for (const auto& c : cases) {
        for (const bool callback : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (callback ? ", streamed" : ", recorded by the driver"));
            const ScratchDirectory directory;
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--length", "1", "--file", directory.File("run.dat"), "--plot",
                                     directory.File("run.svg")});
            if (!callback) args.push_back("--no-callback");
            const ToolRun run = RunTool(args, directory);
            ASSERT_TRUE(Succeeded(run)) << run.err << run.out;

            // Streaming widens three channels to four.
            const std::size_t channels = callback && c.channels == 3 ? 4 : c.channels;
            const std::vector<vornplot::Peak> peaks = ParsePeakLines(run.out);
            ASSERT_EQ(peaks.size(), channels) << run.out;
            const double bin = c.frameRate / 4096;
            for (std::size_t ch = 0; ch < channels; ++ch) {
                EXPECT_NEAR(peaks[ch].frequency, ExpectedTone(ch, c.frameRate, c.decimation), bin)
                    << "channel " << ch;
                EXPECT_NEAR(peaks[ch].level, kToneLevel, 0.5) << "channel " << ch;
            }
            // The frequency at the card's input follows: the DDC frequency plus the file's.
            const std::vector<double> absolute = AbsolutePeakFrequencies(run.out);
            ASSERT_EQ(absolute.size(), channels) << run.out;
            for (std::size_t ch = 0; ch < channels; ++ch) {
                EXPECT_NEAR(absolute[ch], c.ddcFreq + peaks[ch].frequency, 0.1) << "channel " << ch;
            }
            const std::string svg = tool_test::ReadFile(directory.File("run.svg"));
            EXPECT_NE(svg.find("</svg>"), std::string::npos);
            EXPECT_NE(svg.find(callback ? "streamed to the host" : "recorded by the driver"),
                      std::string::npos);

            // vorn-plot with no options finds the same peaks from the run's SigMF description, given or
            // beside the data file.
            for (const char* argument : {"run.sigmf-meta", "run.dat"}) {
                const CommandResult plotted =
                    RunCommand(std::string(VORN_PLOT) + " " + ShellQuote(directory.File(argument)) +
                               " --output " + ShellQuote(directory.File("described.svg")) + " 2>&1");
                ASSERT_EQ(plotted.exitCode, 0) << argument << "\n" << plotted.output;
                EXPECT_EQ(PeakLineTexts(plotted.output), PeakLineTexts(run.out)) << argument << "\n"
                                                                                 << plotted.output;
            }
        }
    }
}

TEST(AcquirePlot, ReportsAPlotItCannotWrite) {
    const ScratchDirectory directory;
    const ToolRun run = RunTool({"--sample-rate", "1M", "--channels", "1", "--file",
                                 directory.File("run.dat"), "--plot", directory.File("missing/run.svg")},
                                directory);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("missing/run.svg"), std::string::npos) << run.err;
}

// A run stopped early: the caption gives the length the file holds and the length asked for.
TEST(AcquirePlot, TheCaptionGivesTheFilesLengthAndTheLengthAsked) {
    const struct {
        std::vector<std::string> args;
        std::string caption;
        bool asked;  // whether the length asked for is named
    } cases[] = {
        {{"--length", "1"}, "1000000 samples per channel (1 s)", false},
        {{"--length", "30", "--duration", "0.3"}, " of the 30 s asked for)", true},
    };
    for (const auto& c : cases) {
        const ScratchDirectory directory;
        std::vector<std::string> args = {"--sample-rate", "1M", "--channels", "1", "--plot", "run.svg"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tool_test::RunConditions realTime;
        realTime.realTime = c.asked;
        const ToolRun run = RunTool(args, directory, realTime);
        ASSERT_TRUE(Succeeded(run)) << run.err;
        const std::string svg = tool_test::ReadFile(directory.File("run.svg"));
        EXPECT_NE(svg.find(c.caption), std::string::npos) << c.caption;
        EXPECT_EQ(svg.find("asked for") != std::string::npos, c.asked);
    }
}

}  // namespace
