// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "PeakLines.h"
#include "PlotGeometry.h"
#include "PngImage.h"
#include "SyntheticCapture.h"

namespace {

using vornplot::CaptureLayout;
using vornplot::SampleFormat;

// Runs the vorn-plot program through the shell on small synthetic captures and judges it by its
// exit code, its printed peak lines and the SVG it writes. This fixture's tests give the capture's
// layout as options; PlotDescriptionTest further down does so through a SigMF description beside
// the data. A test writes a capture with known tones, plots it, and compares the peaks or the
// drawing with those tones, twice after rendering the SVG to a PNG. The file names depend on the
// process id alone, so tests in one process reuse the same paths and need TearDown to clear them
// in between.
class PlotCommandTest : public ::testing::Test {
protected:
    // Results of the removals are ignored, because many tests make no PNG and a refused plot
    // leaves no SVG. The list holds pointers so that the path strings are not copied.
    void TearDown() override {
        for (const std::string* path : {&data_, &svg_, &png_}) std::remove(path->c_str());
    }

    // The arguments go into the command line unquoted, so the shell splits them into words; only
    // the paths are quoted. Standard error is not captured unless the caller ends the arguments
    // with 2>&1, which the shell accepts in the middle of a command.
    CommandResult Plot(const std::string& arguments) {
        return RunCommand(std::string(VORN_PLOT) + " " + arguments + " " + ShellQuote(data_) + " --output " +
                          ShellQuote(svg_));
    }

    // A missing SVG gives an empty string, so a search for expected text then fails as an ordinary
    // expectation.
    std::string ReadSvg() const {
        std::ifstream in(svg_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // GBK bytes and XML's special characters in the name, which the SVG's title shows.
    const std::string base_ =
        ::testing::TempDir() + "plot-command-" + std::to_string(getpid()) + "-\xB2\xE2<&>";
    // This and the two paths below are built from base_, which must stay declared above them
    // because members are initialised in order of declaration. The name's special characters make
    // ShellQuote necessary wherever a path enters a command.
    const std::string data_ = base_ + ".dat";
    const std::string svg_ = base_ + ".svg";
    const std::string png_ = base_ + ".png";
};

// Each channel carries one tone of its own frequency and amplitude, so swapped or mixed channels
// would show up as a wrong peak. The DDC tones include a negative frequency, which raw data cannot
// show. One row writes options as separate words and the other with an equals sign, so both
// spellings are covered.
TEST_F(PlotCommandTest, PrintsThePeakOfEachChannel) {
    const struct {
        const char* name;
        CaptureLayout layout;
        const char* arguments;
        std::vector<Tone> tones;
    } cases[] = {
        {"raw",
         {SampleFormat::Raw, 2, 10e6, 0, 0.0},
         "--format raw --channels 2 --sample-rate 10M",
         {{1.25e6, 0.5}, {3.3e6, 0.1}}},
        {"ddc",
         {SampleFormat::Ddc, 3, 100e6, 16, 20e6},
         "--format=ddc --channels=3 --sample-rate=100e6 --ddc-factor=16",
         {{-1.1e6, 0.5}, {0.4e6, 0.3}, {2.9e6, 0.7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCapture(data_, c.layout, c.tones, 40000);
        const CommandResult result = Plot(c.arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::vector<vornplot::Peak> peaks = ParsePeakLines(result.output);
        // This has to stop the test on a mismatch, since the loop below indexes peaks by channel.
        ASSERT_EQ(peaks.size(), c.tones.size()) << result.output;
        // The tolerance is the output rate over 4096. For the DDC case 100 MHz decimated by 16 is
        // 6.25 MHz, which gives about 1526 Hz; for the raw case 10 MHz gives about 2441 Hz.
        const double bin = c.layout.OutputRate() / 4096;
        for (std::size_t ch = 0; ch < c.tones.size(); ++ch) {
            EXPECT_NEAR(peaks[ch].frequency, c.tones[ch].frequency, bin) << ch;
            // Amplitude is a fraction of full scale: 0.5 is expected at -6.02 dBFS and 0.1 at -20
            // dBFS.
            EXPECT_NEAR(peaks[ch].level, 20.0 * std::log10(c.tones[ch].amplitude), 0.1) << ch;
        }
    }
}

// Exit code 2 stands for a bad command line and 1 for a file that cannot be plotted; scripts can
// tell the two apart, so keep them distinct.
TEST_F(PlotCommandTest, RefusesBadOptionsNamingThem) {
    // The capture exists and is readable, so a refusal below comes from the options and not from a
    // missing file.
    WriteCapture(data_, {SampleFormat::Raw, 1, 1e6, 0, 0.0}, {{1e5, 0.5}}, 1000);
    const struct {
        const char* arguments;
        const char* named;
    } cases[] = {
        {"--format iq", "--format"},       {"--channels 0", "--channels"},
        {"--channels 33", "--channels"},   {"--sample-rate fast", "--sample-rate"},
        {"--format ddc", "--ddc-factor"},  {"--ddc-factor 4", "--ddc-factor"},
        {"--fft-size 1000", "--fft-size"}, {"--colour red", "--colour"},
        {"extra.dat", "extra.dat"},
    };
    // The pair --format ddc and --ddc-factor 4 covers both halves of one rule: DDC needs a
    // decimation, and a decimation without DDC is refused. In the last row extra.dat is a second
    // file name next to data_.
    for (const auto& c : cases) {
        const CommandResult result =
            RunCommand(std::string(VORN_PLOT) + " " + c.arguments + " " + ShellQuote(data_) + " 2>&1");
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_NE(result.output.find(c.named), std::string::npos) << result.output;
    }
    // The options are acceptable here, so the run gets as far as opening the file and must name
    // its path.
    const CommandResult missing =
        RunCommand(std::string(VORN_PLOT) + " --channels 1 /nonexistent/capture.dat 2>&1");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("/nonexistent/capture.dat"), std::string::npos) << missing.output;
}

TEST_F(PlotCommandTest, WritesAnSvgThatRendersToAPicture) {
    WriteCapture(data_, {SampleFormat::Ddc, 2, 250e6, 8, 70e6}, {{-2.5e6, 0.5}, {6e6, 0.25}}, 50000);
    const CommandResult result =
        Plot("--format ddc --channels 2 --sample-rate 250M --ddc-factor 8 --ddc-freq 70M");
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // At 250 MHz decimated by 8 the band is 31.25 MHz wide around 70 MHz, about 54.4 to 85.6 MHz,
    // hence ticks at 60, 70 and 80. The tones at -2.5 and +6 MHz land at 67.5 and 76 MHz. In the
    // title each of the two bytes that are not valid UTF-8 becomes one U+FFFD, and the XML
    // characters are escaped.
    const std::string svg = ReadSvg();
    // The frequency axis and the peaks at the card's input, 70 MHz plus the file's frequencies.
    for (const char* expected :
         {"Frequency (MHz)", "Level (dBFS)", "Time (\u00b5s)", "sample rate 250 MHz", "DDC frequency 70 MHz",
          "decimation 8", ">60</text>", ">70</text>", ">80</text>", "peak 67.5 MHz (DDC -2.5 MHz), -6 dBFS",
          "peak 76 MHz (DDC +6 MHz), -12 dBFS", "-\xEF\xBF\xBD\xEF\xBF\xBD&lt;&amp;&gt;.dat"}) {
        EXPECT_NE(svg.find(expected), std::string::npos) << expected;
    }

    // Rendering with a separate program also proves that the SVG is well formed, which the text
    // searches above cannot show.
    const CommandResult rendered =
        RunCommand(std::string(RSVG_CONVERT) + " " + ShellQuote(svg_) + " -o " + ShellQuote(png_) + " 2>&1");
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
    PngImage image;
    std::string error;
    ASSERT_TRUE(ReadPng(png_, image, error)) << error;
    EXPECT_EQ(image.width, 1200U);
    // Two channels are plotted, so the height must exceed 280 pixels for each.
    EXPECT_GT(image.height, 2 * 280U);

    // Not blank: besides the background, drawn pixels of several colours cover a fair share of it.
    std::map<std::uint32_t, std::size_t> colours;
    // Counts the pixels of each colour; the most frequent colour is then taken as the background.
    for (const std::uint32_t pixel : image.pixels) ++colours[pixel];
    std::size_t background = 0;
    for (const auto& [colour, count] : colours) background = std::max(background, count);
    EXPECT_GT(colours.size(), 50U);
    // More than a twentieth of the pixels must differ from the background. A picture of 1200 by
    // 600 has 720000 pixels, so over 36000 would have to be drawn.
    EXPECT_GT(image.pixels.size() - background, image.pixels.size() / 20);
}

// A peak anywhere on the axis, also at either end, has its label inside the spectrum panel: beside the
// marker where it fits, above it otherwise, never cut at the picture's edge or over the axis labels.
TEST_F(PlotCommandTest, PeakLabelsStayInsideTheSpectrumPanel) {
    // The tones sit close to the ends of their axes. Raw data at 1 MHz span 0 to 500 kHz, so 2 kHz
    // and 497 kHz are near the edges; DDC data at 100 MHz decimated by 40 span -1.25 to +1.25 MHz,
    // so the outer tones are 10 kHz inside. An empty arguments string selects the DDC options
    // shared by the last three rows.
    const struct {
        const char* name;
        CaptureLayout layout;
        const char* arguments;
        double tone;
    } cases[] = {
        {"raw, near 0 Hz", {SampleFormat::Raw, 1, 1e6, 0, 0.0}, "--channels 1 --sample-rate 1M", 2e3},
        {"raw, near half the rate",
         {SampleFormat::Raw, 1, 1e6, 0, 0.0},
         "--channels 1 --sample-rate 1M",
         497e3},
        {"ddc, lowest", {SampleFormat::Ddc, 1, 100e6, 40, 20e6}, "", -1.24e6},
        {"ddc, middle", {SampleFormat::Ddc, 1, 100e6, 40, 20e6}, "", 0.15e6},
        {"ddc, highest", {SampleFormat::Ddc, 1, 100e6, 40, 20e6}, "", 1.24e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCapture(data_, c.layout, {{c.tone, 0.5}}, 20000);
        const std::string arguments =
            *c.arguments != '\0'
                ? std::string(c.arguments)
                : "--format ddc --channels 1 --sample-rate 100M --ddc-factor 40 --ddc-freq 20M";
        const CommandResult result = Plot(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const CommandResult rendered = RunCommand(std::string(RSVG_CONVERT) + " " + ShellQuote(svg_) +
                                                  " -o " + ShellQuote(png_) + " 2>&1");
        ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
        PngImage image;
        std::string error;
        ASSERT_TRUE(ReadPng(png_, image, error)) << error;
        // Marker and label are found by their colour alone, so the span covers both and nothing
        // else in the picture may use that colour.
        const ColumnSpan peak = ColumnsOfColour(image, kPeakColour);
        // A first column beyond the last means that the colour was not found. Stopping here also
        // keeps the subtraction below from going under zero.
        ASSERT_LE(peak.first, peak.last) << "the peak is marked";
        // A marker centred on a peak at the panel's edge may stick out by its own reach, so that
        // much is allowed on either side. The reach is added to the left column instead of being
        // taken from the limit.
        EXPECT_GE(peak.first + kMarkerReach, kSpectrumLeft);
        EXPECT_LE(peak.last, kSpectrumRight + kMarkerReach);
        EXPECT_GT(peak.last - peak.first, 100U) << "the label is drawn, not only the marker";
    }
}

// Four channels read as three: 40000 frames of 8 bytes are not a whole number of 6-byte frames.
TEST_F(PlotCommandTest, RefusesAFileThatIsNotWholeFramesOfTheLayoutGivenUnlessForced) {
    // 40001 frames of four 2-byte samples make 320008 bytes. Read as 6-byte frames that is 53334
    // whole frames, or 320004 bytes, with 4 bytes left over: the number the forced run below
    // reports.
    WriteCapture(data_, {SampleFormat::Raw, 4, 1e6, 0, 0.0}, {{1e5, 0.5}, {2e5, 0.5}, {3e5, 0.5}, {4e5, 0.5}},
                 40001);
    const CommandResult refused = Plot("--channels 3 --sample-rate 1M 2>&1");
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(
        refused.output.find("holds 320008 bytes, not a whole number of 6-byte frames of 3 raw channels"),
        std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("--force"), std::string::npos) << refused.output;
    // The stream can only open if the file exists, so this shows that the refusal came before any
    // output was created. It must be checked before the forced run, which writes to the same path.
    std::ifstream svg(svg_);
    EXPECT_FALSE(svg.good()) << "no plot is written";

    const CommandResult forced = Plot("--channels 3 --sample-rate 1M --force 2>&1");
    EXPECT_EQ(forced.exitCode, 0) << forced.output;
    EXPECT_NE(forced.output.find("ignored 4 bytes after the last whole frame"), std::string::npos)
        << forced.output;

    // The same file with its true channel count needs no --force, so the refusal depends on the
    // layout and not on the file.
    const CommandResult right = Plot("--channels 4 --sample-rate 1M");
    EXPECT_EQ(right.exitCode, 0) << right.output;
    EXPECT_EQ(ParsePeakLines(right.output).size(), 4U) << right.output;
}

// The labels of the vertical axes at the given x, in the order of the channels' rows.
std::vector<std::string> AxisLabelsAt(const std::string& svg, const std::string& x) {
    std::vector<std::string> labels;
    // The closing quote and the space belong to the search text, so x 74 does not match 740. It
    // also ties the tests to the SVG writer putting x first in the text element and a space after
    // it.
    const std::string start = "<text x=\"" + x + "\" ";
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        // The label is the text between the end of the opening tag and the next angle bracket.
        const std::size_t open = svg.find('>', at) + 1;
        labels.push_back(svg.substr(open, svg.find('<', open) - open));
    }
    return labels;
}

// A loud and a quiet channel: their waveforms and spectra are drawn on the same scales.
TEST_F(PlotCommandTest, EveryChannelHasTheSameVerticalScales) {
    // Amplitudes of 0.9 and 0.02 are about -1 and -34 dBFS, far enough apart that scales fitted to
    // each channel separately would carry different labels.
    WriteCapture(data_, {SampleFormat::Raw, 2, 1e6, 0, 0.0}, {{1e5, 0.9}, {2e5, 0.02}}, 20000);
    const CommandResult result = Plot("--channels 2 --sample-rate 1M");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string svg = ReadSvg();
    for (const char* x : {"74", "634"}) {  // left of the waveform and of the spectrum panels
        const std::vector<std::string> labels = AxisLabelsAt(svg, x);
        ASSERT_FALSE(labels.empty()) << x;
        ASSERT_EQ(labels.size() % 2, 0U) << x;
        // Both rows use the same x, and labels come in the order of the SVG text, so the first
        // half belongs to the first channel and the second half to the other. An odd count would
        // already mean unequal scales.
        const auto half = labels.begin() + static_cast<std::ptrdiff_t>(labels.size() / 2);
        const std::vector<std::string> first(labels.begin(), half);
        const std::vector<std::string> second(half, labels.end());
        EXPECT_EQ(first, second) << x;
    }
    EXPECT_EQ(AxisLabelsAt(svg, "74").front(), "-1") << "the loud channel sets the amplitude scale";
}

// A recording with its SigMF description: three DDC channels, 100 MHz decimated by 16, at 20 MHz.
class PlotDescriptionTest : public ::testing::Test {
protected:
    // The description repeats what layout_ says: 100 MHz decimated by 16 is the 6.25 MHz in
    // core:sample_rate. Change the two together, or the tool will see a contradiction.
    void SetUp() override {
        WriteCapture(data_, layout_, tones_, 40000);
        WriteDescription(R"("vorn:adc_sample_rate": 100e6, "vorn:decimation": 16)");
    }
    void TearDown() override {
        for (const std::string* path : {&data_, &meta_, &svg_}) std::remove(path->c_str());
    }

    // A description of the data file, vorn-acquire's fields given in extra.
    void WriteDescription(const std::string& extra) const {
        // Opening the stream replaces an earlier description, and the temporary closes at the end
        // of the statement, so the file is complete before the tool reads it. The comma is left
        // out when extra is empty, to keep the JSON valid.
        std::ofstream(meta_) << R"({"global": {"core:datatype": "ci16_le", "core:version": "1.2.0",
            "core:sample_rate": 6250000.0, "core:num_channels": 3, "core:dataset": ")"
                             << name_ << ".dat\"" << (extra.empty() ? "" : ", ") << extra << R"(},
            "captures": [{"core:sample_start": 0, "core:frequency": 20e6}], "annotations": []})";
    }

    // Unlike the other fixture's Plot, this adds no input file: the caller names the data file or
    // the description. Standard error is always merged, because the tests look for notes and
    // warnings.
    CommandResult Plot(const std::string& arguments) const {
        return RunCommand(std::string(VORN_PLOT) + " " + arguments + " --output " + ShellQuote(svg_) +
                          " 2>&1");
    }

    std::string ReadSvg() const {
        std::ifstream in(svg_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The data file and the description share this stem, which is how the tool pairs them when
    // given just one.
    const std::string name_ = "plot-description-" + std::to_string(getpid());
    const std::string data_ = ::testing::TempDir() + name_ + ".dat";
    const std::string meta_ = ::testing::TempDir() + name_ + ".sigmf-meta";
    const std::string svg_ = ::testing::TempDir() + name_ + ".svg";
    const CaptureLayout layout_{SampleFormat::Ddc, 3, 100e6, 16, 20e6};
    const std::vector<Tone> tones_ = {{-1.1e6, 0.5}, {0.4e6, 0.3}, {2.9e6, 0.7}};
    // --no-metadata stands last so that tests can cut it off to get the layout options alone. The
    // trailing space separates the options from the path that callers append.
    const std::string options_ =
        "--format ddc --channels 3 --sample-rate 100M --ddc-factor 16 --ddc-freq 20M --no-metadata ";
};

TEST_F(PlotDescriptionTest, TakesTheLayoutFromTheDescriptionGivenOrBesideTheData) {
    // The run with explicit options and no description is the reference for every case below; its
    // peaks are first checked against the tones.
    const CommandResult withOptions = Plot(options_ + ShellQuote(data_));
    ASSERT_EQ(withOptions.exitCode, 0) << withOptions.output;
    const std::vector<vornplot::Peak> peaks = ParsePeakLines(withOptions.output);
    ASSERT_EQ(peaks.size(), tones_.size()) << withOptions.output;
    for (std::size_t ch = 0; ch < tones_.size(); ++ch)
        EXPECT_NEAR(peaks[ch].frequency, tones_[ch].frequency, layout_.OutputRate() / 4096) << ch;

    // Another recorder's description, with no fields of vorn-acquire's: the same rate and frequency.
    const struct {
        const char* what;
        std::string extra;
        std::string argument;
    } cases[] = {
        {"the description", R"("vorn:adc_sample_rate": 100e6, "vorn:decimation": 16)", meta_},
        {"the data file, the description beside it",
         R"("vorn:adc_sample_rate": 100e6, "vorn:decimation": 16)", data_},
        {"another recorder's description", "", meta_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the description from SetUp. With no extra fields the tool has just
        // core:sample_rate, which is already the decimated 6.25 MHz, and core:frequency to work
        // from.
        WriteDescription(c.extra);
        const CommandResult described = Plot(ShellQuote(c.argument));
        ASSERT_EQ(described.exitCode, 0) << described.output;
        EXPECT_EQ(PeakLineTexts(described.output), PeakLineTexts(withOptions.output)) << described.output;
        EXPECT_EQ(described.output.find("warning"), std::string::npos) << described.output;
        const std::string svg = ReadSvg();
        EXPECT_NE(svg.find("layout from " + meta_), std::string::npos);
        EXPECT_NE(svg.find("DDC frequency 20 MHz"), std::string::npos);
    }
}

TEST_F(PlotDescriptionTest, AnOptionGivenWinsAndAContradictionIsReported) {
    // Options that repeat the description's values must not cause a warning.
    const CommandResult agreeing = Plot("--channels 3 --sample-rate 100M " + ShellQuote(meta_));
    ASSERT_EQ(agreeing.exitCode, 0) << agreeing.output;
    EXPECT_EQ(agreeing.output.find("warning"), std::string::npos) << agreeing.output;

    // Three channels read as one: each frame of three I/Q pairs is three frames of one.
    const CommandResult overridden = Plot("--channels 1 --ddc-freq 0 " + ShellQuote(meta_));
    // The file has 40000 frames of 12 bytes, which is 120000 whole 4-byte frames of one channel,
    // so the override needs no --force.
    ASSERT_EQ(overridden.exitCode, 0) << overridden.output;
    EXPECT_EQ(ParsePeakLines(overridden.output).size(), 1U) << overridden.output;
    for (const char* warning : {"warning: --channels 1 contradicts ", "which gives 3; 1 is used",
                                "warning: --ddc-freq 0 contradicts", "which gives 20000000; 0 is used"})
        EXPECT_NE(overridden.output.find(warning), std::string::npos) << warning << "\n" << overridden.output;
    EXPECT_NE(overridden.output.find("absolute_hz"), std::string::npos);
    EXPECT_EQ(PeakLineTexts(overridden.output)[0].find("absolute_hz=20"), std::string::npos)
        << "the DDC frequency given is used";

    // Raw over the description's DDC: the description's decimation goes with its format.
    const CommandResult raw = Plot("--format raw " + ShellQuote(meta_));
    // Three raw channels take 6 bytes a frame, and the file's 480000 bytes are 80000 whole frames
    // of them.
    EXPECT_EQ(raw.exitCode, 0) << raw.output;
    EXPECT_EQ(ParsePeakLines(raw.output).size(), 3U) << raw.output;
    EXPECT_NE(raw.output.find("warning: --format raw contradicts"), std::string::npos) << raw.output;
    // A decimation with raw data is an error when given as an option, so one left over from the
    // description would be refused here.
    EXPECT_EQ(raw.output.find("--ddc-factor"), std::string::npos) << raw.output;
}

TEST_F(PlotDescriptionTest, ABrokenDescriptionIsRefusedAndOptionsWinOverACopiedOne) {
    // The fields disagree with each other: 100 MHz decimated by 16 is 6.25 MHz, but
    // core:sample_rate says 1 MHz.
    std::ofstream(meta_) << R"({"global": {"core:datatype": "ci16_le", "core:version": "1.2.0",
        "core:sample_rate": 1e6, "vorn:adc_sample_rate": 100e6, "vorn:decimation": 16},
        "captures": [], "annotations": []})";
    for (const std::string& argument : {meta_, data_}) {
        const CommandResult refused = Plot(ShellQuote(argument));
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find(meta_ + ": global core:sample_rate 1000000 contradicts"),
                  std::string::npos)
            << refused.output;
        // The hint to use --no-metadata appears just when the data file was given. With the
        // description as the argument, leaving it out would leave nothing to plot, as the notData
        // run below shows.
        EXPECT_EQ(refused.output.find("--no-metadata") != std::string::npos, argument == data_)
            << refused.output;
    }
    const CommandResult ignored = Plot(options_ + ShellQuote(data_));
    EXPECT_EQ(ignored.exitCode, 0) << ignored.output;
    const CommandResult notData = Plot("--no-metadata " + ShellQuote(meta_));
    EXPECT_EQ(notData.exitCode, 1) << notData.output;
    EXPECT_NE(notData.output.find("give its data file"), std::string::npos) << notData.output;

    // A description beside the data file that names another file (a copied pair) is used, and the
    // layout options given still win over it.
    std::ofstream(meta_) << R"({"global": {"core:datatype": "ri16_le", "core:version": "1.2.0",
        "core:sample_rate": 1e6, "core:dataset": "other.dat"}, "captures": [], "annotations": []})";
    // Dropping --no-metadata makes the tool read the description again while the layout options
    // stay. ri16_le means real samples and, with no core:num_channels, SigMF assumes one channel,
    // so both --format ddc and --channels 3 contradict it. These are warnings and the exit code
    // stays 0.
    const CommandResult other = Plot(options_.substr(0, options_.find("--no-metadata")) + ShellQuote(data_));
    EXPECT_EQ(other.exitCode, 0) << other.output;
    for (const std::string& message :
         {"note: " + meta_ + " names " + ::testing::TempDir() + "other.dat in core:dataset, not " + data_,
          std::string("warning: --format ddc contradicts"), std::string("warning: --channels 3 contradicts")})
        EXPECT_NE(other.output.find(message), std::string::npos) << message << "\n" << other.output;
    // Peaks of the run that ignores the description, to show that the contradicting one changed
    // nothing in the result.
    const std::vector<std::string> dataPeaks = PeakLineTexts(Plot(options_ + ShellQuote(data_)).output);
    EXPECT_EQ(PeakLineTexts(other.output), dataPeaks);

    // The description given, and the file it names not there: the data file beside it with its stem.
    const CommandResult given = Plot(options_.substr(0, options_.find("--no-metadata")) + ShellQuote(meta_));
    // The name in core:dataset is looked up in the description's own directory. As other.dat does
    // not exist there, the tool falls back to the data file with the same stem and says so in a
    // note.
    EXPECT_EQ(given.exitCode, 0) << given.output;
    const std::string note = "note: " + meta_ + " names " + ::testing::TempDir() +
                             "other.dat in core:dataset, which is not there; " + data_ +
                             ", the data file beside it with its name, is plotted";
    EXPECT_NE(given.output.find(note), std::string::npos) << given.output;
    EXPECT_EQ(PeakLineTexts(given.output), dataPeaks);
}

}  // namespace
