// SPDX-License-Identifier: Apache-2.0
// Capture mode 1: the card records the stream to "<path>.dat" itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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
    // Writes `settings` for a file capture and starts it with the plug-in's flag for "no callback".
    void StartRecording(const CardSettings& settings) {
        ASSERT_TRUE(WriteEntries(device_, settings.Entries()));
        ASSERT_EQ(RMidSetADCardFetchDataCallback(device_, 0, nullptr, 20, 0xC00000), 0);
        ASSERT_TRUE(RMidStartADCard(device_, 1));
    }
    std::filesystem::path directory_;
};

TEST_F(FileCaptureTest, CaptureSizeGivesTheExactFileWithTheStreamedBytes) {
    // 2 channels of DDC output at 2.5e6 frames/s, 8 bytes a frame, in blocks of 200,000 bytes: no block
    // ends on a page, so direct I/O writes the middle of each and the page cache the ends. 3 raw
    // channels at 1e6 frames/s, 6 bytes a frame, in blocks of 60,000 bytes that start inside pages, run
    // across the signal table's period of 393,216 bytes three times.
    CardSettings ddc;
    ddc.chEnable = 0x3;
    ddc.sampleRate = 10e6;
    ddc.ddcFactor = 4;
    ddc.ddcFreq = 1e6;
    CardSettings raw;
    raw.chEnable = 0x7;
    raw.sampleRate = 1e6;
    // Fast delivery writes each block from the signal table as the file takes it; in real time the
    // blocks are paced and go through the file's ring.
    const struct {
        CardSettings layout;
        bool fast;
        bool directIo;
        double capSize;
    } cases[] = {
        {ddc, true, true, 0.0123},     // 246,000 bytes: the file ends inside a page
        {ddc, true, false, 0.0123},    //
        {ddc, true, true, 0.012288},   // 245,760 bytes: 60 whole pages
        {ddc, true, false, 0.012288},  //
        {ddc, false, true, 0.0123},    //
        {ddc, false, false, 0.0123},   //
        {raw, true, true, 0.2013},     // 1,207,800 bytes, the last block of 7,800
        {raw, false, true, 0.2013},    //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "channel mask " << c.layout.chEnable << ", DDC factor " << c.layout.ddcFactor
                     << ", fast " << c.fast << ", direct I/O " << c.directIo << ", " << c.capSize << " s");
        CardSettings settings = c.layout;
        SetEnvironment("RMID_SIM_FAST", "1");
        UnsetEnvironment("RMID_SIM_DIRECT_IO");
        settings.capMode = 0;
        settings.path.clear();
        settings.capSize = c.capSize;
        Recorder::Reset();
        ClearLog();
        const std::vector<unsigned char> streamed = (Capture(settings), Recorder::Stream());
        EXPECT_EQ(streamed.size(), settings.CaptureBytes());
        settings.capMode = 1;
        settings.path = Path("run");
        if (!c.fast) UnsetEnvironment("RMID_SIM_FAST");
        if (!c.directIo) SetEnvironment("RMID_SIM_DIRECT_IO", "0");
        ClearLog();
        StartRecording(settings);
        const std::string end = WaitForLogLine("acquisition ended");
        EXPECT_NE(end.find("capture size"), std::string::npos) << end;
        EXPECT_NE(end.find(" bytes, 0 lost, file"), std::string::npos) << end;
        EXPECT_NE(end.find("run.dat\" complete"), std::string::npos) << end;
        // The file is complete once the end is reported, before any stop.
        EXPECT_EQ(Read(Path("run.dat")), streamed);
        const std::size_t linesBeforeStop = LogLines().size();
        EXPECT_TRUE(RMidStopADCard(device_));
        EXPECT_EQ(LogLines().size(), linesBeforeStop) << "a stop after the end logs nothing more";
    }
    UnsetEnvironment("RMID_SIM_DIRECT_IO");
}

TEST_F(FileCaptureTest, StopLeavesEveryReportedByteInTheFile) {
    UnsetEnvironment("RMID_SIM_FAST");
    CardSettings settings;
    settings.capSize = 0.0;
    settings.capMode = 1;
    settings.path = Path("until-stopped");
    StartRecording(settings);
    // Stopped once the file has data, however late the card's threads run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    while (std::filesystem::file_size(Path("until-stopped.dat"), error) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

#if !defined(_WIN32)
// A destination that takes nothing for longer than the card can hold: a FIFO whose reader waits until
// the capture's time is over. The card keeps what its buffers hold, loses the blocks beyond and says so;
// the blocks that reach the reader are whole blocks of the stream, in order.
TEST_F(FileCaptureTest, ADestinationThatFallsBehindLosesWholeBlocksAndTheEndLineCountsThem) {
    CardSettings settings;
    settings.sampleRate = 1e6;  // 2,000,000 bytes/s in blocks of 10 ms
    settings.capSize = 3.0;     // longer than the two seconds the card's file buffer holds
    const std::vector<unsigned char> streamed = (Capture(settings), Recorder::Stream());
    const std::size_t blockBytes = Recorder::Blocks().front().data.size();
    const std::uint64_t totalBlocks = streamed.size() / blockBytes;
    ASSERT_EQ(streamed.size() % blockBytes, 0u);
    ClearLog();

    UnsetEnvironment("RMID_SIM_FAST");
    ASSERT_EQ(mkfifo(Path("slow.dat").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = open(Path("slow.dat").c_str(), O_RDONLY);
        if (fd < 0) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(settings.capSize));
        char chunk[1 << 16];
        for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
            received.append(chunk, static_cast<std::size_t>(got));
        }
        close(fd);
    });
    settings.capMode = 1;
    settings.path = Path("slow");
    StartRecording(settings);
    reader.join();  // the card has closed the FIFO
    const std::string end = WaitForLogLine("acquisition ended");
    EXPECT_TRUE(RMidStopADCard(device_));
    unsigned long long blocks = 0, bytes = 0, lost = 0;
    ASSERT_EQ(std::sscanf(end.substr(end.find(" reached: ") + 10).c_str(),
                          "%llu blocks, %llu bytes, %llu lost", &blocks, &bytes, &lost),
              3)
        << end;
    EXPECT_GT(lost, 0u) << end;
    EXPECT_EQ(blocks + lost, totalBlocks) << end;
    EXPECT_EQ(bytes, received.size()) << end;
    EXPECT_EQ(bytes, blocks * blockBytes) << end;
    EXPECT_NE(end.find("slow.dat\" complete"), std::string::npos) << end;
    // Each received block is the stream's block of some later number than the one before.
    std::uint64_t next = 0;
    for (std::size_t at = 0; at < received.size(); at += blockBytes) {
        while (next < totalBlocks &&
               std::memcmp(received.data() + at, streamed.data() + next * blockBytes, blockBytes) != 0) {
            ++next;
        }
        ASSERT_LT(next, totalBlocks) << "received block " << at / blockBytes << " is no block of the stream";
        ++next;
    }
}
#endif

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
