// SPDX-License-Identifier: Apache-2.0
// Faults the card simulates on request (RMID_SIM_FAULTS), so that hosts can be tested against them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "SimHarness.h"
#include "WaitUntil.h"

namespace simtest {
namespace {

// Runs the simulated card with faults switched on through an environment variable and checks what
// a host gets to see. Calls that must be refused are rows of a parameter table, while slow, late
// and multi-threaded delivery have tests of their own. Those install hooks or read the Recorder's
// blocks, and they wait for log lines to learn that an acquisition is over. A test sets its
// switches before the calls they should affect.
class FaultSwitchTest : public SimTest {
protected:
    void TearDown() override {
        // The environment outlives the fixture, so a switch left set would reach later tests in
        // the same process.
        UnsetEnvironment("RMID_SIM_FAULTS");
        SimTest::TearDown();
    }
    static void SetFaults(const char* faults) { SetEnvironment("RMID_SIM_FAULTS", faults); }
};

// One refused call. The function returns true when the call fails, and the test runs it twice,
// with and without the switch, so it must be repeatable.
struct FaultRefusal {
    const char* name;
    const char* faults;  // RMID_SIM_FAULTS
    const char* named;   // the switch the message names
    std::function<bool(void* device)> refused;
    const char* function;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultRefusal.
void PrintTo(const FaultRefusal& value, std::ostream* out) { *out << value.name; }

void NoData(void*, int, int, const unsigned char*, int) {}

class FaultRefusalTest : public FaultSwitchTest, public ::testing::WithParamInterface<FaultRefusal> {};

TEST_P(FaultRefusalTest, RefusesWithOneLineNamingTheSwitch) {
    // Parameters and callback are set before the switch, so that only the call under test meets
    // the fault. With refuse-params already on, this line would fail.
    ASSERT_TRUE(WriteEntries(device_, CardSettings().Entries()));
    ASSERT_EQ(RMidSetADCardFetchDataCallback(device_, 0, NoData, 20, 4096), 0);
    SetFaults(GetParam().faults);
    // Drops the lines logged during setup, since exactly one line is expected from the refused
    // call.
    ClearLog();
    EXPECT_TRUE(GetParam().refused(device_));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(GetParam().function, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(std::string("fault switch ") + GetParam().named), std::string::npos) << lines[0];
    // Without the switch the same call succeeds again.
    UnsetEnvironment("RMID_SIM_FAULTS");
    EXPECT_FALSE(GetParam().refused(device_));
}

// The last row puts fail-start behind another switch and an empty entry, so the list must be split
// at commas and the empty entry passed over. The final lambda makes the row names part of the test
// names, which may not contain hyphens, unlike the switches.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultRefusalTest,
    ::testing::Values(FaultRefusal{"noDevice", "no-device", "no-device",
                                   [](void*) { return RMidCreateDevice(0x7029, 0) == nullptr; },
                                   "RMidCreateDevice"},
                      FaultRefusal{"refuseParams", "refuse-params", "refuse-params",
                                   [](void* d) { return !WriteEntries(d, CardSettings().Entries()); },
                                   "RMidWriteParams"},
                      FaultRefusal{"failStartAmongOthers", "slow,,fail-start", "fail-start",
                                   [](void* d) { return !RMidStartADCard(d, 0); }, "RMidStartADCard"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(FaultSwitchTest, SlowCardTakesTwiceTheTimeForTheSameData) {
    UnsetEnvironment("RMID_SIM_FAST");
    SetFaults("slow");
    CardSettings settings;
    settings.sampleRate = 1e5;
    settings.capSize = 0.05;
    const auto start = std::chrono::steady_clock::now();
    // The comma operator runs the capture first, discards the blocks it returns and keeps the
    // recorder's bytes.
    const std::vector<unsigned char> stream = (Capture(settings), Recorder::Stream());
    // Only a lower limit is tested, because a busy machine can add any delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(stream.size(), settings.CaptureBytes());
    EXPECT_NE(WaitForLogLine("acquisition ended").find(", 0 lost"), std::string::npos);
}

// These two flags form a handshake between the thread that delivers blocks and the test thread, so
// they are atomic. At namespace scope the hook can use them without capturing anything.
std::atomic<bool> g_firstBlockHeld{false};
std::atomic<bool> g_releaseFirstBlock{false};

TEST_F(FaultSwitchTest, LateCallbacksKeepComingAfterStopReturns) {
    SetFaults("late-callbacks");
    CardSettings settings;
    settings.capSize = 0.0;
    ASSERT_TRUE(WriteEntries(device_, settings.Entries()));
    ASSERT_EQ(RMidSetADCardFetchDataCallback(device_, 0, Recorder::Fetch, 20, 4096), 0);
    // The first block is held in the data function until the stop has returned, so that the blocks
    // after it come after the stop however the threads are scheduled.
    g_firstBlockHeld = false;
    g_releaseFirstBlock = false;
    Recorder::SetHook([](int sequence) {
        if (sequence != 0) return;
        g_firstBlockHeld = true;
        (void)WaitUntil([] { return g_releaseFirstBlock.load(); });
    });
    ASSERT_TRUE(RMidStartADCard(device_, 0));
    ASSERT_TRUE(WaitUntil([] { return g_firstBlockHeld.load(); }));
    ASSERT_TRUE(RMidStopADCard(device_));
    const std::size_t atStop = Recorder::Blocks().size();
    g_releaseFirstBlock = true;
    const std::string end = WaitForLogLine("acquisition ended");
    EXPECT_GE(Recorder::Blocks().size(), atStop + 2) << "at least two blocks after the one held at the stop";
    EXPECT_NE(end.find(std::to_string(Recorder::Blocks().size()) + " blocks"), std::string::npos) << end;
    // The next start waits for the lingering acquisition and begins afresh.
    Recorder::Reset();
    ClearLog();
    ASSERT_TRUE(RMidStartADCard(device_, 0));
    ASSERT_TRUE(WaitUntil([] { return !Recorder::Blocks().empty(); }));
    EXPECT_EQ(Recorder::Blocks().front().sequence, 0);
}

// Guards g_threads, which the hook changes from several delivering threads.
std::mutex g_threadsMutex;
std::set<std::thread::id> g_threads;

TEST_F(FaultSwitchTest, MultiThreadDeliversEveryBlockOnceFromSeveralThreads) {
    SetFaults("multi-thread");
    g_threads.clear();
    Recorder::SetHook([](int) {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        g_threads.insert(std::this_thread::get_id());
        // The lock is still held during this pause, so the callbacks pass through the hook one
        // after another.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    CardSettings settings;
    settings.chEnable = 0x3;
    settings.capSize = 0.01;
    const std::vector<Block> blocks = Capture(settings, 400);
    // With several threads the order of arrival is not fixed, so the numbers are collected in a
    // set. If it is as large as the block list, no number repeats, and if the highest is one less
    // than the count, the numbers run from 0 without a gap.
    std::set<int> sequences;
    std::size_t bytes = 0;
    for (const Block& block : blocks) {
        sequences.insert(block.sequence);
        bytes += block.data.size();
    }
    EXPECT_EQ(sequences.size(), blocks.size()) << "no block twice";
    EXPECT_EQ(*sequences.rbegin(), static_cast<int>(blocks.size()) - 1) << "none missing";
    EXPECT_EQ(bytes, settings.CaptureBytes());
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    EXPECT_GT(g_threads.size(), 1u);
}

TEST_F(FaultSwitchTest, UnknownSwitchIsReportedAndIgnored) {
    // An unknown name must not stop the capture: blocks still arrive, and the log quotes the word.
    SetFaults("gremlins");
    const std::vector<Block> blocks = Capture(CardSettings());
    EXPECT_FALSE(blocks.empty());
    EXPECT_NE(WaitForLogLine("unknown fault switch \"gremlins\""), "");
}

}  // namespace
}  // namespace simtest
