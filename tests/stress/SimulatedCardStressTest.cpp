// SPDX-License-Identifier: Apache-2.0
// The teardown stress run against the simulated card: its delivery thread
// streams as fast as the host takes the data while the host cycles the card
// object, so every stop races that thread. With late-callbacks the card keeps
// delivering after its stop has returned; with multi-thread it delivers from
// several threads at once. A forward that reached a deleted instance shows
// under AddressSanitizer; a callback after the card object's end (called, or
// still running), before its Start (an earlier acquisition's late blocks), or
// through a card object the host made itself, is counted here. In one cycle of three the host's callback
// holds a block until the teardown has begun, so a forward is in flight while the card object ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "CycleBudget.h"
#include "EndCard.h"
#include "Environment.h"
#include "StdoutCapture.h"
#include "VornCarder.h"
#include "WaitUntil.h"

namespace {

std::atomic<bool> g_hostCardAlive{false};
// True from just before the host's card object's Start until its end.
std::atomic<bool> g_hostCardStarted{false};
std::atomic<long long> g_unstartedCalls{0};
// A card object the host makes itself is never the process-wide one, so nothing may be forwarded
// through it.
std::atomic<long long> g_ownCardCalls{0};
std::atomic<long long> g_hostBlocks{0};
std::atomic<long long> g_lateCalls{0};
std::atomic<long long> g_badBlocks{0};
// Set by the host when the next block is to be held; the callback that takes it sets g_holding and
// returns once g_ending says the teardown has begun.
std::atomic<bool> g_holdNext{false};
std::atomic<bool> g_holding{false};
std::atomic<bool> g_ending{false};

void HostCallback(int, const unsigned char* data, int size) {
    if (!g_hostCardAlive.load()) ++g_lateCalls;
    if (!g_hostCardStarted.load()) ++g_unstartedCalls;
    if (data == nullptr || size <= 0) ++g_badBlocks;
    ++g_hostBlocks;
    if (g_holdNext.exchange(false)) {
        g_holding = true;
        while (!g_ending.load()) std::this_thread::yield();
    }
    // The card's threads deliver as fast as the host takes the data: a pause per block lets the
    // host's thread run on few cores (without it, each stop waited behind the delivery threads).
    std::this_thread::yield();
    if (!g_hostCardAlive.load()) ++g_lateCalls;  // still running after the card object's end
}

void OwnCardCallback(int, const unsigned char*, int) { ++g_ownCardCalls; }
// Raw samples of one channel, until stopped.
int SetUpCard(CardInterface& card, DataCallback callback) {
    return card.SetPara(0, 0, 0.0, 1e6, 0, 1, 0, "stress.dat", callback);
}

struct StressFigures {
    int cycles = 0;
    int ownCards = 0;
    int refusedSetUps = 0;
    int failedStarts = 0;
    int heldTeardowns = 0;  // a held block in flight when the teardown began
    int holdsMissed = 0;    // no block came to be held
};

StressFigures RunCycles(unsigned seed) {
    std::mt19937 random(seed);
    StressFigures figures;
    for (; figures.cycles < kStressCycles; ++figures.cycles) {
        if (random() % 4 == 0) {
            // A card object of the host's own, started while no process-wide one exists.
            auto own = std::make_unique<CVornCarder>();
            own->OpenCard();
            SetUpCard(*own, OwnCardCallback);
            own->Start();
            if (random() % 2 == 0) std::this_thread::yield();
            own.reset();
            ++figures.ownCards;
        }
        CardInterface* card = CreateCarder();
        card->OpenCard();
        g_hostCardAlive = true;
        if (SetUpCard(*card, HostCallback) != 0) ++figures.refusedSetUps;
        g_hostCardStarted = true;
        if (!card->Start()) ++figures.failedStarts;
        // Let up to two blocks arrive, so that the stop may come at any point of a delivery; or hold
        // one in the callback until the teardown has begun.
        g_ending = false;
        if (random() % 3 == 0) {
            g_holding = false;
            g_holdNext = true;
            if (WaitUntil([] { return g_holding.load(); })) {
                ++figures.heldTeardowns;
            } else {
                g_holdNext = false;
                ++figures.holdsMissed;
            }
        } else {
            const long long until = g_hostBlocks.load() + static_cast<long long>(random() % 3);
            WaitUntil([until] { return g_hostBlocks.load() >= until; });
        }
        g_ending = true;
        EndCardAtRandom(card, random, g_hostCardAlive);
        g_hostCardStarted = false;
    }
    return figures;
}

// The sum of the block counts in the card's end lines.
long long BlocksTheCardReported(const std::string& console) {
    long long blocks = 0;
    const std::string marker = "RMidDriver: acquisition ended, ";
    for (std::size_t at = console.find(marker); at != std::string::npos; at = console.find(marker, at + 1)) {
        const std::size_t counts = console.find(": ", at + marker.size());
        if (counts != std::string::npos) blocks += std::atoll(console.c_str() + counts + 2);
    }
    return blocks;
}

struct StressCase {
    const char* faults;  // RMID_SIM_FAULTS for the whole run
};

void PrintTo(const StressCase& value, std::ostream* out) { *out << '"' << value.faults << '"'; }

class SimulatedCardStressTest : public ::testing::TestWithParam<StressCase> {};

TEST_P(SimulatedCardStressTest, NoForwardOutlivesItsCardWhileTheCardStreams) {
    SetEnvironment("RMID_SIM_FAST", "1");
    SetEnvironment("RMID_SIM_FAULTS", GetParam().faults);
    g_lateCalls = 0;
    g_unstartedCalls = 0;
    g_ownCardCalls = 0;
    g_badBlocks = 0;
    g_hostBlocks = 0;
    StdoutCapture console;  // summaries and the card's start and end lines
    const StressFigures figures = RunCycles(20261222);
    const long long cardBlocks = BlocksTheCardReported(console.Finish());
    UnsetEnvironment("RMID_SIM_FAULTS");

    // Every teardown meant to begin with a forward in flight (one in three) had a block held.
    EXPECT_EQ(figures.holdsMissed, 0);
    EXPECT_EQ(figures.refusedSetUps, 0);
    EXPECT_EQ(figures.failedStarts, 0);
    EXPECT_EQ(g_lateCalls, 0);
    EXPECT_EQ(g_unstartedCalls, 0);
    EXPECT_EQ(g_ownCardCalls, 0);
    EXPECT_EQ(g_badBlocks, 0);
    EXPECT_GT(g_hostBlocks, 0);
    EXPECT_GE(cardBlocks, g_hostBlocks.load());
    std::fprintf(
        stderr,
        "faults \"%s\": %d cycles, %d own cards, %d teardowns with a block held, the card delivered %lld "
        "blocks, %lld reached the host\n",
        GetParam().faults, figures.cycles, figures.ownCards, figures.heldTeardowns, cardBlocks,
        g_hostBlocks.load());
}

INSTANTIATE_TEST_SUITE_P(Faults, SimulatedCardStressTest,
                         ::testing::Values(StressCase{""}, StressCase{"multi-thread"},
                                           StressCase{"late-callbacks"}),
                         [](const auto& param_info) {
                             const std::string faults = param_info.param.faults;
                             if (faults.empty()) return std::string("NoFault");
                             return faults == "multi-thread" ? std::string("MultiThread")
                                                             : std::string("LateCallbacks");
                         });

}  // namespace
