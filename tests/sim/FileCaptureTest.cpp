// Capture mode 1: the card records the stream to "<path>.dat" itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "SimHarness.h"

namespace simtest {
namespace {

class FileCaptureTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        directory_ = std::filesystem::temp_directory_path() /
                     ("rmid-sim-" + std::to_string(getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override {
        SimTest::TearDown();
        std::filesystem::remove_all(directory_);
    }
    std::string Path(const std::string& name) const { return (directory_ / name).string(); }
    static std::vector<unsigned char> Read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    // Writes `settings` for a file capture and starts it with the adapter's flag for "no callback".
    void StartRecording(const CardSettings& settings) {
        ASSERT_TRUE(WriteEntries(device_, settings.Entries()));
        ASSERT_EQ(RMidSetADCardFetchDataCallback(device_, 0, nullptr, 20, 0xC00000), 0);
        ASSERT_TRUE(RMidStartADCard(device_, 1));
    }
    std::filesystem::path directory_;
};

TEST_F(FileCaptureTest, CaptureSizeGivesTheExactFileWithTheStreamedBytes) {
    CardSettings settings;
    settings.chEnable = 0x3;
    settings.sampleRate = 10e6;
    settings.capSize = 0.0123;
    settings.ddcFactor = 4;
    settings.ddcFreq = 1e6;
    const std::vector<unsigned char> streamed = (Capture(settings), Recorder::Stream());
    ClearLog();

    settings.capMode = 1;
    settings.path = Path("run");
    StartRecording(settings);
    const std::string end = WaitForLogLine("acquisition ended");
    EXPECT_NE(end.find("capture size"), std::string::npos) << end;
    EXPECT_NE(end.find("run.dat\" complete"), std::string::npos) << end;
    // The file is complete once the end is reported, before any stop.
    EXPECT_EQ(Read(Path("run.dat")), streamed);
    EXPECT_EQ(streamed.size(), settings.CaptureBytes());
    const std::size_t linesBeforeStop = LogLines().size();
    EXPECT_TRUE(RMidStopADCard(device_));
    EXPECT_EQ(LogLines().size(), linesBeforeStop) << "a stop after the end logs nothing more";
}

TEST_F(FileCaptureTest, StopLeavesEveryReportedByteInTheFile) {
    UnsetEnvironment("RMID_SIM_FAST");
    CardSettings settings;
    settings.capSize = 0.0;
    settings.capMode = 1;
    settings.path = Path("until-stopped");
    StartRecording(settings);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(RMidStopADCard(device_));
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    const std::string& end = lines.back();
    EXPECT_NE(end.find("stopped by the host"), std::string::npos) << end;
    const std::size_t size = std::filesystem::file_size(Path("until-stopped.dat"));
    EXPECT_GT(size, 0u);
    EXPECT_NE(end.find(", " + std::to_string(size) + " bytes, 0 lost"), std::string::npos) << end;
    EXPECT_NE(end.find("complete"), std::string::npos) << end;
}

// A disk that fills up is /dev/full, which only Linux has.
#if defined(__linux__)
TEST_F(FileCaptureTest, WriteFailureEndsTheCaptureAsCutShort) {
    std::filesystem::create_symlink("/dev/full", Path("full.dat"));
    CardSettings settings;
    settings.chEnable = 0xF;
    settings.sampleRate = 100e6;
    settings.capSize = 1.0;
    settings.capMode = 1;
    settings.path = Path("full");
    StartRecording(settings);
    const std::string end = WaitForLogLine("acquisition ended");
    EXPECT_NE(end.find("failed"), std::string::npos) << end;
    EXPECT_NE(end.find("full.dat\" cut short"), std::string::npos) << end;
    EXPECT_TRUE(RMidStopADCard(device_));
}
#endif

}  // namespace
}  // namespace simtest
