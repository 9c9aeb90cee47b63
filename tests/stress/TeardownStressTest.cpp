// SPDX-License-Identifier: Apache-2.0
// Several driver threads deliver without pause while the host creates, sets
// up, starts, stops and destroys the card thousands of times, and makes and
// deletes card objects of its own. A forward that reached a deleted instance
// shows under AddressSanitizer, a null callback called crashes the run, and a
// callback after DistoryCarder has returned, or through a card object of the
// host's own, is counted here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "CycleBudget.h"
#include "EndCard.h"
#include "RecordingDriver.h"
#include "StdoutCapture.h"
#include "VornCarder.h"

namespace {

constexpr int kDriverThreads = 4;

// Each driver thread delivers its own buffer, so the host can tell whether
// the arguments reached it unchanged.
constexpr int kBlockSize = 64;
unsigned char g_buffers[kDriverThreads][kBlockSize];

// Set by the host's thread: false from the return of a card object's
// destruction until a new one is set up.
std::atomic<bool> g_hostCardAlive{false};
// A card object the host makes itself is never the process-wide one, so
// nothing may be forwarded through it.
std::atomic<long long> g_ownCardCalls{0};
std::atomic<long long> g_hostCalls{0};
std::atomic<long long> g_lateCalls{0};
std::atomic<long long> g_alteredCalls{0};

void CheckArguments(int block, const unsigned char* data, int size) {
    const bool known = block >= 0 && block < kDriverThreads;
    if (!known || data != g_buffers[block] || size != kBlockSize) ++g_alteredCalls;
}

void HostCallback(int block, const unsigned char* data, int size) {
    if (!g_hostCardAlive.load()) ++g_lateCalls;
    CheckArguments(block, data, size);
    ++g_hostCalls;
}

void OwnCardCallback(int, const unsigned char*, int) { ++g_ownCardCalls; }

int SetUpCard(CardInterface& card, DataCallback callback, int channels) {
    return card.SetPara(0, 0, 70e6, 250e6, 8, channels, 1, "stress.dat", callback);
}

// Sets up and runs a card object of the host's own, then deletes it.
void RunOwnCard(std::mt19937& random) {
    auto own = std::make_unique<CVornCarder>();
    own->OpenCard();
    SetUpCard(*own, OwnCardCallback, 2);
    own->Start();
    if (random() % 2 == 0) own->Stop();
    own.reset();
}

// Waits until the driver threads' forwards reach the host again.
bool ForwardsArrive() {
    const long long before = g_hostCalls.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_hostCalls.load() == before) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(TeardownStressTest, NoForwardOutlivesItsCardWhileDriverThreadsDeliver) {
    StdoutCapture summaries;  // ten lines per set-up
    recording::Reset();
    CardInterface* first = CreateCarder();
    first->OpenCard();
    SetUpCard(*first, HostCallback, 2);
    const RMidFetchDataFunc deliver = recording::DataFunction();
    ASSERT_NE(deliver, nullptr);
    DistoryCarder();

    std::atomic<bool> delivering{true};
    std::atomic<long long> delivered{0};
    std::vector<std::thread> driverThreads;
    for (int t = 0; t < kDriverThreads; ++t) {
        driverThreads.emplace_back([&, t] {
            long long count = 0;
            while (delivering.load(std::memory_order_relaxed)) {
                deliver(recording::Device(), 0, t, g_buffers[t], kBlockSize);
                ++count;
            }
            delivered += count;
        });
    }

    std::mt19937 random(20261222);
    int ownCards = 0;
    int copies = 0;
    int unpublished = 0;  // the host's card lost by another object's end
    int stalled = 0;      // forwarding stopped by another object's end
    int cycles = 0;
    for (const CycleBudget budget; budget.More(cycles); ++cycles) {
        recording::Behaviour behaviour;
        behaviour.createDevice = random() % 8 != 0;
        behaviour.acceptParams = random() % 5 != 0;
        behaviour.startResult = random() % 6 != 0;
        recording::Reset(behaviour);

        if (random() % 4 == 0) {
            RunOwnCard(random);  // while no process-wide card exists
            ++ownCards;
        }
        CardInterface* card = CreateCarder();
        card->OpenCard();
        g_hostCardAlive = true;
        SetUpCard(*card, HostCallback, 1 + static_cast<int>(random() % 4));
        if (random() % 3 == 0) SetUpCard(*card, nullptr, 2);  // the stored callback stays
        card->Start();
        if (random() % 3 == 0) {
            RunOwnCard(random);
            ++ownCards;
            if (CreateCarder() != card) ++unpublished;
            if (!ForwardsArrive()) ++stalled;
            if (unpublished + stalled > 0) break;
        }
        if (random() % 4 == 0) {
            { const CVornCarder copy(*static_cast<CVornCarder*>(card)); }
            ++copies;
            if (CreateCarder() != card) ++unpublished;
            if (unpublished > 0) break;
        }
        EndCardAtRandom(card, random, g_hostCardAlive);
        std::this_thread::yield();  // let deliveries find no card at all
    }
    delivering = false;
    for (std::thread& thread : driverThreads) thread.join();
    summaries.Finish();

    EXPECT_EQ(g_lateCalls, 0);
    EXPECT_EQ(g_ownCardCalls, 0);
    EXPECT_EQ(g_alteredCalls, 0);
    EXPECT_EQ(unpublished, 0);
    EXPECT_EQ(stalled, 0);
    EXPECT_GT(g_hostCalls, 0);
    std::fprintf(stderr, "%d cycles, %d own cards, %d copies, %lld deliveries, %lld reached the host\n",
                 cycles, ownCards, copies, delivered.load(), g_hostCalls.load());
}

}  // namespace
