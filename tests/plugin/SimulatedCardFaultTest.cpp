// SPDX-License-Identifier: Apache-2.0
// The built library over the simulated card with each of its fault switches
// (RMID_SIM_FAULTS): the host gets the right results, the card's reason as
// one console line, and every block the card delivers, never one after the
// card object's end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Environment.h"
#include "RMidDriver.h"
#include "StdoutCapture.h"
#include "VornCarder.h"
#include "WaitUntil.h"

namespace {

// One second of one channel at 1e6 samples/s, two bytes a sample.
constexpr long long kOneSecondBytes = 2000000;

struct Received {
    std::mutex mutex;
    std::vector<int> blocks;
    long long bytes = 0;
    std::set<std::thread::id> threads;
};
Received g_received;
std::atomic<bool> g_cardAlive{false};
std::atomic<long long> g_lateCalls{0};

void Receive(int block, const unsigned char*, int size) {
    if (!g_cardAlive.load()) ++g_lateCalls;
    std::lock_guard<std::mutex> lock(g_received.mutex);
    g_received.blocks.push_back(block);
    g_received.bytes += size;
    g_received.threads.insert(std::this_thread::get_id());
}

std::size_t ReceivedBlocks() {
    std::lock_guard<std::mutex> lock(g_received.mutex);
    return g_received.blocks.size();
}

// Waits until `bytes` have arrived, for half a minute at most.
void WaitForBytes(long long bytes) {
    WaitUntil([bytes] {
        std::lock_guard<std::mutex> lock(g_received.mutex);
        return g_received.bytes >= bytes;
    });
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& fragment) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(fragment) != std::string::npos) found.push_back(line);
    }
    return found;
}

// The block count of the card's end line.
long long EndLineBlocks(const std::string& console) {
    const std::vector<std::string> ends = LinesWith(console, "acquisition ended");
    if (ends.size() != 1) return -1;
    return std::atoll(ends[0].c_str() + ends[0].find(": ", ends[0].find("ended")) + 2);
}

class SimulatedCardFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironment("RMID_SIM_FAST", "1");
        std::lock_guard<std::mutex> lock(g_received.mutex);
        g_received.blocks.clear();
        g_received.bytes = 0;
        g_received.threads.clear();
        g_lateCalls = 0;
    }
    void TearDown() override {
        DistoryCarder();
        UnsetEnvironment("RMID_SIM_FAULTS");
        UnsetEnvironment("RMID_SIM_FAST");
    }
    static CardInterface* OpenedCard() {
        CardInterface* card = CreateCarder();
        card->OpenCard();
        g_cardAlive = true;
        return card;
    }
    // Raw samples, one channel of 1e6 samples/s, for `seconds` (0: until stopped).
    static int SetUp(CardInterface& card, int seconds) {
        return card.SetPara(0, 0, 0.0, 1e6, 0, 1, seconds, "faults.dat", Receive);
    }
    // Ends the card object as DistoryCarder does, then marks it gone.
    static void Destroy() {
        DistoryCarder();
        g_cardAlive = false;
    }
    // Streams one second's capture with the given faults; the console output of the whole run.
    static std::string StreamOneSecond(const char* faults) {
        SetEnvironment("RMID_SIM_FAULTS", faults);
        StdoutCapture console;
        CardInterface* card = OpenedCard();
        EXPECT_EQ(SetUp(*card, 1), 0);
        EXPECT_TRUE(card->Start());
        WaitForBytes(kOneSecondBytes);
        card->Stop();
        Destroy();
        return console.Finish();
    }
};

struct Refusal {
    const char* faults;
    int openResult;
    int setParaResult;
    bool started;
};

void PrintTo(const Refusal& value, std::ostream* out) { *out << value.faults; }

class FaultRefusalTest : public SimulatedCardFaultTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(FaultRefusalTest, HostGetsTheFailureAndOneLineNamingIt) {
    const Refusal& refusal = GetParam();
    SetEnvironment("RMID_SIM_FAULTS", refusal.faults);
    StdoutCapture console;
    CardInterface* card = CreateCarder();
    const int opened = card->OpenCard();
    const int setUp = SetUp(*card, 1);
    const bool started = setUp == 0 && card->Start();
    card->Stop();
    Destroy();
    const std::string output = console.Finish();

    EXPECT_EQ(opened, refusal.openResult);
    EXPECT_EQ(setUp, refusal.setParaResult);
    EXPECT_EQ(started, refusal.started);
    EXPECT_EQ(LinesWith(output, std::string("(fault switch ") + refusal.faults + ")").size(), 1u) << output;
    EXPECT_EQ(ReceivedBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Switches, FaultRefusalTest,
                         ::testing::Values(Refusal{"no-device", 1, 1, false},
                                           Refusal{"refuse-params", 0, 1, false},
                                           Refusal{"fail-start", 0, 0, false}),
                         [](const auto& param_info) {
                             std::string name = param_info.param.faults;
                             name.erase(name.find('-'), 1);
                             return name;
                         });

TEST_F(SimulatedCardFaultTest, SlowCardStillDeliversEveryByte) {
    UnsetEnvironment("RMID_SIM_FAST");
    const std::string output = StreamOneSecond("slow");
    std::lock_guard<std::mutex> lock(g_received.mutex);
    EXPECT_EQ(g_received.bytes, kOneSecondBytes);
    EXPECT_EQ(EndLineBlocks(output), static_cast<long long>(g_received.blocks.size())) << output;
    EXPECT_EQ(LinesWith(output, ", 0 lost").size(), 1u) << output;
}

// The card's lines once the test has installed its own log function in the driver.
std::mutex g_driverLinesMutex;
std::vector<std::string> g_driverLines;

void CollectDriverLine(int, const char* text) {
    std::lock_guard<std::mutex> lock(g_driverLinesMutex);
    g_driverLines.emplace_back(text);
}

std::string DriverLines() {
    std::lock_guard<std::mutex> lock(g_driverLinesMutex);
    std::string text;
    for (const std::string& line : g_driverLines) text += line + "\n";
    return text;
}

TEST_F(SimulatedCardFaultTest, LateCallbacksNeverReachTheHostAfterDistoryCarder) {
    SetEnvironment("RMID_SIM_FAULTS", "late-callbacks");
    StdoutCapture console;
    CardInterface* card = OpenedCard();
    ASSERT_EQ(SetUp(*card, 0), 0);
    ASSERT_TRUE(card->Start());
    ASSERT_TRUE(WaitUntil([] { return ReceivedBlocks() >= 10; })) << ReceivedBlocks() << " blocks came";
    // The card owes at least two blocks after the stop in DistoryCarder, then ends by itself and logs its
    // end line, here to a log function of the test's own (the plug-in installs its own again at the next
    // OpenCard). A next start or stop would end it at once, perhaps before it delivered them.
    {
        std::lock_guard<std::mutex> lock(g_driverLinesMutex);
        g_driverLines.clear();
    }
    ASSERT_EQ(RMidInstallDriver("127.0.0.1", 9090, 1000, CollectDriverLine), 0);
    Destroy();  // the card's stop returns while it keeps delivering
    const std::size_t atEnd = ReceivedBlocks();
    ASSERT_TRUE(WaitUntil([] { return DriverLines().find("acquisition ended") != std::string::npos; }))
        << DriverLines();
    console.Finish();
    const std::string output = DriverLines();

    EXPECT_EQ(g_lateCalls, 0);
    EXPECT_EQ(ReceivedBlocks(), atEnd);
    EXPECT_GE(EndLineBlocks(output), static_cast<long long>(atEnd) + 2)
        << "the card delivered after the end, and none of it was forwarded\n"
        << output;
}

// The callback of the next card object, set up for two channels: what reaches it before its Start, and
// the sizes of the blocks it gets.
std::atomic<int> g_nextBlocksBeforeStart{0};
std::atomic<bool> g_nextStarted{false};
std::mutex g_nextSizesMutex;
std::set<int> g_nextSizes;

void ReceiveNext(int, const unsigned char*, int size) {
    if (!g_nextStarted.load()) ++g_nextBlocksBeforeStart;
    std::lock_guard<std::mutex> lock(g_nextSizesMutex);
    g_nextSizes.insert(size);
}

// The first card object's callback ends that object from inside, on the card's thread, and holds the
// block until the host has set up the next object: the card owes at least two blocks of its acquisition
// once this returns, and they come while the next object is set up and not started.
std::atomic<bool> g_endingFromInside{false};
std::atomic<bool> g_endedFromInside{false};
std::atomic<bool> g_nextSetUp{false};

void EndFromInsideAndHold(int, const unsigned char*, int) {
    if (g_endingFromInside.exchange(true)) return;
    DistoryCarder();  // the card's stop, asked on its own thread, returns at once
    g_endedFromInside = true;
    (void)WaitUntil([] { return g_nextSetUp.load(); });
}

TEST_F(SimulatedCardFaultTest, LateBlocksNeverReachTheNextCardObject) {
    SetEnvironment("RMID_SIM_FAULTS", "late-callbacks");
    g_nextBlocksBeforeStart = 0;
    g_nextStarted = false;
    g_endingFromInside = false;
    g_endedFromInside = false;
    g_nextSetUp = false;
    {
        std::lock_guard<std::mutex> lock(g_nextSizesMutex);
        g_nextSizes.clear();
    }
    StdoutCapture console;
    CardInterface* first = CreateCarder();
    first->OpenCard();
    ASSERT_EQ(first->SetPara(0, 0, 0.0, 1e6, 0, 1, 0, "first.dat", EndFromInsideAndHold), 0);
    ASSERT_TRUE(first->Start());
    ASSERT_TRUE(WaitUntil([] { return g_endedFromInside.load(); }));

    CardInterface* next = CreateCarder();
    next->OpenCard();
    {
        std::lock_guard<std::mutex> lock(g_driverLinesMutex);
        g_driverLines.clear();
    }
    // The first acquisition's end line, from here on to the test's log function.
    ASSERT_EQ(RMidInstallDriver("127.0.0.1", 9090, 1000, CollectDriverLine), 0);
    ASSERT_EQ(next->SetPara(0, 0, 0.0, 1e6, 0, 2, 1, "next.dat", ReceiveNext), 0);
    g_nextSetUp = true;
    ASSERT_TRUE(WaitUntil([] { return DriverLines().find("acquisition ended") != std::string::npos; }))
        << DriverLines();
    const std::string firstEnd = DriverLines();

    g_nextStarted = true;
    ASSERT_TRUE(next->Start());
    ASSERT_TRUE(WaitUntil([] {
        return DriverLines().find("capture size of 1 s reached") != std::string::npos;
    })) << DriverLines();
    console.Finish();

    EXPECT_GE(EndLineBlocks(firstEnd), 3) << "the first acquisition went on after its object's end\n"
                                          << firstEnd;
    EXPECT_EQ(g_nextBlocksBeforeStart, 0);
    std::lock_guard<std::mutex> lock(g_nextSizesMutex);
    // Two channels of 10 ms each: blocks of 40000 bytes, none of the first acquisition's 20000.
    EXPECT_EQ(g_nextSizes, std::set<int>{40000});
}

TEST_F(SimulatedCardFaultTest, SeveralDeliveryThreadsForwardEveryBlockOnce) {
    const std::string output = StreamOneSecond("multi-thread");
    std::lock_guard<std::mutex> lock(g_received.mutex);
    const std::set<int> distinct(g_received.blocks.begin(), g_received.blocks.end());
    EXPECT_EQ(distinct.size(), g_received.blocks.size()) << "no block twice";
    ASSERT_FALSE(distinct.empty());
    EXPECT_EQ(*distinct.begin(), 0);
    EXPECT_EQ(*distinct.rbegin(), static_cast<int>(distinct.size()) - 1) << "none missing";
    EXPECT_EQ(g_received.bytes, kOneSecondBytes);
    EXPECT_GT(g_received.threads.size(), 1u);
    EXPECT_EQ(EndLineBlocks(output), static_cast<long long>(distinct.size())) << output;
}

}  // namespace
