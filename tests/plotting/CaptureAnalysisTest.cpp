// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "CaptureAnalysis.h"
#include "DataFile.h"
#include "SyntheticCapture.h"

namespace vornplot {
namespace {

// Checks the way from a sample file to its peaks: reading 16-bit data by layout, refusing bad
// input, and finding the tone in each channel. The fixture's tests share one temporary path, write
// a file there, hand it to DataFile or AnalyseCapture and compare the results with values known
// beforehand. Teardown removes the file. The last test formats peaks directly and needs no file.
class CaptureAnalysisTest : public ::testing::Test {
protected:
    // The result is ignored, so a test that leaves no file behind does no harm.
    void TearDown() override { std::remove(path_.c_str()); }

    // Writes the values' memory as it is, two bytes each in the host's byte order, and replaces
    // what the file held before.
    void WriteValues(const std::vector<std::int16_t>& values) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * 2));
    }

    // The process ID keeps test processes that run at the same time from overwriting each other's
    // file.
    const std::string path_ = ::testing::TempDir() + "capture-" + std::to_string(getpid()) + ".dat";
};

TEST_F(CaptureAnalysisTest, ReadsInterleavedChannelsAndComponents) {
    // Three frames of two DDC channels: I0 Q0 I1 Q1 per frame, and a trailing odd byte pair.
    WriteValues({1, 2, 3, 4, 5, 6, 7, 8, -32768, 16384, 11, 12, 99});
    const CaptureLayout ddc{SampleFormat::Ddc, 2, 8e6, 4, 0.0};
    std::string error;
    const std::unique_ptr<DataFile> file = DataFile::Open(path_, ddc, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->FrameCount(), 3U);
    EXPECT_EQ(file->TrailingBytes(), 2U);
    ChannelSamples samples;
    // Reads two frames starting at frame 1. The result is indexed by channel first and then by
    // frame counted from the start of the read, so samples[1][0] comes from the values 7 and 8.
    ASSERT_TRUE(file->Read(1, 2, samples, error)) << error;
    ASSERT_EQ(samples.size(), 2U);
    EXPECT_EQ(samples[0][0], std::complex<double>(5 / 32768.0, 6 / 32768.0));
    EXPECT_EQ(samples[1][0], std::complex<double>(7 / 32768.0, 8 / 32768.0));
    // Dividing by 32768, a power of two, is exact in a double: -32768 becomes -1.0 and 16384
    // becomes 0.5, so equality can be tested.
    EXPECT_EQ(samples[0][1], std::complex<double>(-1.0, 0.5));
    // Frames 2 and 3 are asked for, but frame 2 is the last one.
    EXPECT_FALSE(file->Read(2, 2, samples, error));
    EXPECT_EQ(error, "read past the end of the data");

    // The same bytes as raw data of three channels: four whole frames.
    const std::unique_ptr<DataFile> raw =
        DataFile::Open(path_, CaptureLayout{SampleFormat::Raw, 3, 8e6, 0, 0.0}, error);
    ASSERT_TRUE(raw) << error;
    // A raw frame here is three values or 6 bytes, so 26 bytes hold four frames with 2 bytes to
    // spare.
    EXPECT_EQ(raw->FrameCount(), 4U);
    ASSERT_TRUE(raw->Read(3, 1, samples, error)) << error;
    // Frame 3 holds 16384, 11 and 12, so channel 2 reads 12. Raw samples have no imaginary part.
    EXPECT_EQ(samples[2][0], std::complex<double>(12 / 32768.0, 0.0));
}

TEST_F(CaptureAnalysisTest, RefusesUnreadableFilesAndImpossibleLayouts) {
    struct Case {
        const char* name;
        CaptureLayout layout;
        bool createFile;
        const char* errorPart;
    };
    const Case cases[] = {
        {"missing file", {SampleFormat::Raw, 1, 1e6, 0, 0.0}, false, "cannot open"},
        {"no channels", {SampleFormat::Raw, 0, 1e6, 0, 0.0}, true, "channel count"},
        {"no sample rate", {SampleFormat::Raw, 1, 0.0, 0, 0.0}, true, "sample rate"},
        {"DDC without decimation", {SampleFormat::Ddc, 1, 1e6, 0, 0.0}, true, "decimation"},
        {"raw with decimation", {SampleFormat::Raw, 1, 1e6, 8, 0.0}, true, "not decimated"},
        {"too short for a spectrum", {SampleFormat::Raw, 1, 1e6, 0, 0.0}, true, "fewer than the 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, so that the outcome does not depend on the order of the
        // table.
        std::remove(path_.c_str());
        // Fifteen values make 15 frames of one raw channel, one short of the 16 that the last case
        // asks for. The cases with a bad layout must still report the layout and not the length.
        if (c.createFile) WriteValues(std::vector<std::int16_t>(15));
        CaptureAnalysis analysis;
        std::string error;
        EXPECT_FALSE(AnalyseCapture(path_, c.layout, AnalysisOptions{}, analysis, error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

TEST_F(CaptureAnalysisTest, FindsEachChannelsToneAndKeepsItsFirstSamples) {
    struct Case {
        const char* name;
        CaptureLayout layout;
        std::vector<Tone> tones;
        std::size_t frames;
        std::size_t expectedFftSize;
        std::size_t expectedAverages;
    };
    AnalysisOptions options;
    options.fftSize = 1024;
    options.maxAverages = 8;
    options.waveformSamples = 50;
    // The expected averages match the whole FFT lengths in the file, capped by maxAverages: 20000
    // frames hold 19 blocks of 1024, cut to 8, and 5000 hold 4. With 700 frames the FFT shrinks to
    // 512, the largest power of two that fits.
    const Case cases[] = {
        {"raw, three channels",
         {SampleFormat::Raw, 3, 10e6, 0, 0.0},
         {{1e6, 0.5}, {2.3e6, 0.25}, {4.1e6, 0.8}},
         20000,
         1024,
         8},
        {"DDC, negative and positive tones",
         {SampleFormat::Ddc, 2, 10e6, 8, 70e6},
         {{-150e3, 0.5}, {400e3, 0.9}},
         5000,
         1024,
         4},
        {"DDC, file shorter than the FFT", {SampleFormat::Ddc, 1, 1e6, 2, 0.0}, {{-100e3, 0.7}}, 700, 512, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCapture(path_, c.layout, c.tones, c.frames);
        CaptureAnalysis analysis;
        std::string error;
        ASSERT_TRUE(AnalyseCapture(path_, c.layout, options, analysis, error)) << error;
        EXPECT_EQ(analysis.frames, c.frames);
        EXPECT_EQ(analysis.fftSize, c.expectedFftSize);
        EXPECT_EQ(analysis.averages, c.expectedAverages);
        ASSERT_EQ(analysis.channels.size(), c.tones.size());
        // The frequency tolerance below is a tenth of this width, so naming the strongest bin is
        // not enough for a tone that lies between two bins.
        const double bin = c.layout.OutputRate() / static_cast<double>(analysis.fftSize);
        const bool complex = c.layout.format == SampleFormat::Ddc;
        for (std::size_t ch = 0; ch < c.tones.size(); ++ch) {
            SCOPED_TRACE(ch);
            const ChannelAnalysis& channel = analysis.channels[ch];
            EXPECT_NEAR(channel.peak.frequency, c.tones[ch].frequency, 0.1 * bin);
            EXPECT_NEAR(channel.peak.level, 20.0 * std::log10(c.tones[ch].amplitude), 0.1);
            const auto expected = ToneSamples(c.tones[ch], c.layout.OutputRate(), 50, complex);
            ASSERT_EQ(channel.waveform.size(), 50U);
            // WriteCapture scales by 32767 and reading divides by 32768, which shifts a sample by
            // up to about 3e-5, and rounding adds up to half a step. The tolerance of 1e-4 covers
            // both.
            for (std::size_t i = 0; i < 50; i += 7)
                EXPECT_NEAR(std::abs(channel.waveform[i] - expected[i]), 0.0, 1e-4);
        }
    }
}

// The fields scripts have read since the first version keep their place and meaning; the frequency at
// the card's input follows them.
TEST(FormatPeakLine, IsStableAndParseable) {
    const CaptureLayout raw{SampleFormat::Raw, 2, 10e6, 0, 0.0};
    const CaptureLayout ddc{SampleFormat::Ddc, 3, 100e6, 16, 20e6};
    // For DDC data the absolute frequency is the layout's 20e6 plus the peak's offset: 20e6 -
    // 1250000.04 = 18749999.96, printed as 18750000.0. In the raw layout that value is 0, so both
    // frequencies agree.
    EXPECT_EQ(FormatPeakLine(2, Peak{-1250000.04, -6.0206}, ddc),
              "peak channel=2 frequency_hz=-1250000.0 level_dbfs=-6.02 absolute_hz=18750000.0");
    EXPECT_EQ(FormatPeakLine(0, Peak{1250000.04, -6.0206}, raw),
              "peak channel=0 frequency_hz=1250000.0 level_dbfs=-6.02 absolute_hz=1250000.0");
}

}  // namespace
}  // namespace vornplot
