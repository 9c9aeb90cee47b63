// SPDX-License-Identifier: Apache-2.0
// Stopping: idle, from the host while blocks flow, from inside the data function, and at process exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "SimHarness.h"
#include "WaitUntil.h"

namespace simtest {
namespace {

// Stops the card from an idle state, from the host thread, from inside the data function and by
// process exit. Most tests stream with a capSize of 0, which has no end of its own, so the stop is
// what ends the acquisition. Hooks on the recorder run on the delivery thread and share atomics
// with the test body. The reason and block count in the log's end line are then compared with what
// the recorder holds.
CardSettings UntilStopped() {
    CardSettings settings;
    settings.capSize = 0.0;
    return settings;
}

// A fatal failure here returns from this helper but not from the calling test, which carries on to
// its own checks.
void StartStreaming(void* device, const CardSettings& settings, int blockBytes = 4096) {
    ASSERT_TRUE(WriteEntries(device, settings.Entries()));
    ASSERT_EQ(RMidSetADCardFetchDataCallback(device, 0, Recorder::Fetch, 20, blockBytes), 0);
    ASSERT_TRUE(RMidStartADCard(device, 0));
}

TEST_F(SimTest, StopWhenIdleIsAcceptedQuietly) {
    EXPECT_TRUE(RMidStopADCard(device_));
    EXPECT_TRUE(RMidStopADCard(device_));
    EXPECT_TRUE(LogLines().empty());
}

std::atomic<bool> g_stopReturned{false};
std::atomic<int> g_lateBlocks{0};

TEST_F(SimTest, NoBlockArrivesAfterStopReturns) {
    // Globals outlive the test, so they are reset for repeated runs in one process.
    g_stopReturned = false;
    g_lateBlocks = 0;
    Recorder::SetHook([](int) {
        if (g_stopReturned.load()) ++g_lateBlocks;
        // Keeps each callback open for a while, which makes it likely that the stop arrives during
        // one.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    StartStreaming(device_, UntilStopped());
    ASSERT_TRUE(WaitUntil([] { return Recorder::Blocks().size() >= 5; }));
    ASSERT_TRUE(RMidStopADCard(device_));
    // Set after the stop has returned, so a hook that sees it true belongs to a late block.
    g_stopReturned = true;
    const std::size_t blocksAtStop = Recorder::Blocks().size();
    // Room for about a hundred callbacks of 200 microseconds, should delivery still be running.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_lateBlocks.load(), 0);
    EXPECT_EQ(Recorder::Blocks().size(), blocksAtStop);
    const std::string end = LogLines().back();
    EXPECT_NE(end.find("stopped by the host: " + std::to_string(blocksAtStop) + " blocks"), std::string::npos)
        << end;
    EXPECT_TRUE(RMidStopADCard(device_));
    EXPECT_EQ(LogLines().back(), end) << "a second stop logs nothing";
}

void* g_device = nullptr;
// The two results start at the opposite of what is expected, so a hook that never ran fails both
// checks.
std::atomic<bool> g_stopResult{false};
std::atomic<bool> g_startResult{true};

TEST_F(SimTest, StopFromInsideTheDataFunctionEndsAfterThatBlock) {
    g_device = device_;
    Recorder::SetHook([](int sequence) {
        // Numbering starts at 0, so sequence 3 is the fourth block, and the end line must report 4
        // blocks.
        if (sequence == 3) {
            // Tried before the stop, while the acquisition is still running.
            g_startResult = RMidStartADCard(g_device, 0);
            g_stopResult = RMidStopADCard(g_device);
        }
    });
    StartStreaming(device_, UntilStopped());
    const std::string end = WaitForLogLine("acquisition ended");
    EXPECT_NE(end.find("stopped by the host: 4 blocks"), std::string::npos) << end;
    EXPECT_TRUE(g_stopResult.load());
    EXPECT_FALSE(g_startResult.load()) << "a start from the delivery thread is refused";
    EXPECT_NE(WaitForLogLine("delivery thread"), "");
    EXPECT_EQ(Recorder::Blocks().size(), 4u);
    EXPECT_TRUE(RMidStopADCard(device_));
    // The card starts again normally afterwards.
    Recorder::Reset();
    // Without this the wait below could match lines from the first acquisition. The reset before
    // it also removed the hook that stops the card.
    ClearLog();
    StartStreaming(device_, CardSettings());
    EXPECT_NE(WaitForLogLine("capture size"), "");
}

TEST_F(SimTest, StartAfterACaptureEndedNeedsNoStop) {
    StartStreaming(device_, CardSettings());
    ASSERT_NE(WaitForLogLine("acquisition ended"), "");
    // Leaves the second end line as the one the last wait can find. The start reuses the settings
    // and the data function already registered.
    ClearLog();
    EXPECT_TRUE(RMidStartADCard(device_, 0));
    EXPECT_NE(WaitForLogLine("acquisition ended"), "");
}

// Not on Windows: there an exit handler registered from a DLL runs when the DLL is detached, after
// the host's statics are destroyed, so the delivery thread can still reach them in between.
#if !defined(_WIN32)
void ExitWhileAcquiring(bool slowHost) {
    // Runs in the death test's child process without the fixture, so it installs and opens the
    // card itself.
    RMidInstallDriver("127.0.0.1", 9090, 1000, CollectLog);
    void* device = RMidCreateDevice(0x7029, 0);
    if (slowHost) Recorder::SetHook([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    CardSettings settings = UntilStopped();
    settings.chEnable = 0xF;
    WriteEntries(device, settings.Entries());
    RMidSetADCardFetchDataCallback(device, 0, Recorder::Fetch, 20, 4096);
    RMidStartADCard(device, 0);
    // Makes sure delivery is under way before the exit. If it fails, the function returns instead
    // of exiting, and the death test reports that.
    ASSERT_TRUE(WaitUntil([] { return Recorder::Blocks().size() >= 3; }));
    // Runs exit handlers and static destructors while the delivery thread may still be calling
    // Recorder::Fetch.
    std::exit(0);
}

TEST(StopAtExitDeathTest, ProcessExitWhileAcquiringEndsCleanly) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The threadsafe style runs the test again from its start in a new process, so the child
    // passes through this line too.
    SetEnvironment("RMID_SIM_FAST", "1");
    EXPECT_EXIT(ExitWhileAcquiring(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ExitWhileAcquiring(true), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace simtest
