// SPDX-License-Identifier: Apache-2.0
// Several driver threads deliver while the host creates, sets up, starts,
// stops and destroys the card thousands of times, and makes, starts and deletes
// card objects of its own. A forward that reached a deleted instance
// shows under AddressSanitizer, a null callback called crashes the run, and a
// callback after DistoryCarder has returned, before the card object's Start,
// after another object's Start or through a card object of the host's own, is
// counted here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "CycleBudget.h"
#include "EndCard.h"
#include "RecordingDriver.h"
#include "StdoutCapture.h"
#include "VornCarder.h"
#include "WaitUntil.h"

namespace {

constexpr int kDriverThreads = 4;

// Each driver thread delivers its own buffer, so the host can tell whether
// the arguments reached it unchanged.
constexpr int kBlockSize = 64;
unsigned char g_buffers[kDriverThreads][kBlockSize];

// Set by the host's thread: false from the return of a card object's
// destruction until a new one is set up.
std::atomic<bool> g_hostCardAlive{false};
// Set by the host's thread: true from just before the card object's Start until the return of a step
// that ends its acquisition's forwarding (another object's Start, its end).
std::atomic<bool> g_hostCardStarted{false};
std::atomic<long long> g_unstartedCalls{0};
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

// Set by the host when the next forward is to be held; the callback that takes it sets g_holding and
// returns once g_ending says the teardown has begun, and a few time slices later, so that a teardown
// that did not wait for it would be over by then.
std::atomic<bool> g_holdNext{false};
std::atomic<bool> g_holding{false};
std::atomic<bool> g_ending{false};
constexpr int kPausesAfterRelease = 16;

void HostCallback(int block, const unsigned char* data, int size) {
    if (!g_hostCardAlive.load()) ++g_lateCalls;
    if (!g_hostCardStarted.load()) ++g_unstartedCalls;
    CheckArguments(block, data, size);
    ++g_hostCalls;
    if (g_holdNext.exchange(false)) {
        g_holding = true;
        while (!g_ending.load()) std::this_thread::yield();
        for (int pause = 0; pause < kPausesAfterRelease; ++pause) std::this_thread::yield();
        if (!g_hostCardAlive.load()) ++g_lateCalls;  // still running after the card object's end
    }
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

// The driver threads deliver in bursts the host opens: in each, every thread delivers up to
// kBurstBlocks blocks as fast as it can, pausing now and then, until the burst is done or closed;
// between bursts they wait. The host opens one around each step that is to race deliveries (publishing
// and setting up its card object, checking that forwards arrive, the teardown) and begins that step
// once every thread has delivered in it. Threads that delivered all the time made a cycle cost about
// 200 ms on two busy cores under TSan: the host waited its turn behind four of them at every yield, and
// each drain waited for a thread preempted inside a forward. Bursts bound that work per cycle.
class DeliveryBursts {
public:
    static constexpr long long kBurstBlocks = 256;
    static constexpr long long kDeliveriesBetweenPauses = 8;

    // Host side: opens a burst and returns once every thread has delivered in it, or at once.
    void Open(bool waitForEveryThread = true) {
        long long before[kDriverThreads];
        for (int t = 0; t < kDriverThreads; ++t) before[t] = delivered_[t].load();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++burst_;
            open_ = true;
        }
        wake_.notify_all();
        if (waitForEveryThread) WaitForEveryThread(before);
    }
    // Returns once every thread has delivered again or is done with the burst.
    void WaitForEveryThread() {
        long long before[kDriverThreads];
        for (int t = 0; t < kDriverThreads; ++t) before[t] = delivered_[t].load();
        WaitForEveryThread(before);
    }
    void Close() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void End() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
    }

    // Driver thread side: delivers with `deliver` in each burst, until End.
    template <typename Deliver>
    void Run(int thread, Deliver deliver) {
        unsigned done = 0;  // the last burst this thread delivered in
        for (;;) {
            unsigned burst = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return ending_ || (open_.load() && burst_.load() != done); });
                if (ending_) return;
                burst = burst_.load();
            }
            for (long long count = 1; count <= kBurstBlocks && open_.load(std::memory_order_relaxed) &&
                                      burst_.load(std::memory_order_relaxed) == burst;
                 ++count) {
                deliver();
                delivered_[thread].fetch_add(1);
                // Lets the host's thread run on few cores, so that its step is not held up behind
                // the threads' time slices.
                if (count % kDeliveriesBetweenPauses == 0) std::this_thread::yield();
            }
            done = burst;
            finished_[thread].store(burst);
        }
    }
    long long Delivered() const {
        long long total = 0;
        for (const auto& count : delivered_) total += count.load();
        return total;
    }

private:
    void WaitForEveryThread(const long long (&before)[kDriverThreads]) const {
        const unsigned burst = burst_.load();
        for (int t = 0; t < kDriverThreads; ++t) {
            while (delivered_[t].load() == before[t] && finished_[t].load() != burst)
                std::this_thread::yield();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    // Written under mutex_, read without it while delivering.
    std::atomic<unsigned> burst_{0};
    std::atomic<bool> open_{false};
    bool ending_ = false;
    std::atomic<long long> delivered_[kDriverThreads] = {};
    std::atomic<unsigned> finished_[kDriverThreads] = {};  // the last burst each thread is done with
};

// Waits, during a burst, until the driver threads' forwards reach the host again.
bool ForwardsArrive(DeliveryBursts& bursts) {
    const long long before = g_hostCalls.load();
    bursts.Open();
    const bool arrived = WaitUntil([before] { return g_hostCalls.load() != before; });
    bursts.Close();
    return arrived;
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

    DeliveryBursts bursts;
    std::vector<std::thread> driverThreads;
    for (int t = 0; t < kDriverThreads; ++t) {
        driverThreads.emplace_back(
            [&, t] { bursts.Run(t, [&] { deliver(recording::Device(), 0, t, g_buffers[t], kBlockSize); }); });
    }

    std::mt19937 random(20261222);
    int ownCards = 0;
    int copies = 0;
    int unpublished = 0;  // the host's card lost by another object's end
    int stalled = 0;      // forwarding stopped by another object's end
    int heldTeardowns = 0;
    int holdsMissed = 0;  // no forward came to be held
    int cycles = 0;
    for (; cycles < kStressCycles; ++cycles) {
        recording::Behaviour behaviour;
        behaviour.createDevice = random() % 8 != 0;
        behaviour.acceptParams = random() % 5 != 0;
        behaviour.startResult = random() % 6 != 0;
        recording::Reset(behaviour);

        if (random() % 4 == 0) {
            RunOwnCard(random);  // while no process-wide card exists
            ++ownCards;
        }
        bursts.Open();  // deliveries race the publication, the set-up and the start
        CardInterface* card = CreateCarder();
        card->OpenCard();
        g_hostCardAlive = true;
        SetUpCard(*card, HostCallback, 1 + static_cast<int>(random() % 4));
        if (random() % 3 == 0) SetUpCard(*card, nullptr, 2);  // the stored callback stays
        g_hostCardStarted = true;
        card->Start();
        bursts.Close();
        if (random() % 3 == 0) {
            // Its acquisition is not the host's card's: from its Start on, nothing reaches the host's
            // card until that starts again.
            bursts.Open();
            RunOwnCard(random);
            g_hostCardStarted = false;
            bursts.WaitForEveryThread();
            bursts.Close();
            ++ownCards;
            if (CreateCarder() != card) ++unpublished;
            g_hostCardStarted = true;
            card->Start();
            if (!ForwardsArrive(bursts)) ++stalled;
            if (unpublished + stalled > 0) break;
        }
        if (random() % 4 == 0) {
            { const CVornCarder copy(*static_cast<CVornCarder*>(card)); }
            ++copies;
            if (CreateCarder() != card) ++unpublished;
            if (unpublished > 0) break;
        }
        // One teardown in three begins while a forward is held in the callback.
        const bool hold = random() % 3 == 0;
        g_ending = false;
        g_holding = false;
        g_holdNext = hold;
        // Without waiting for every thread when one is to be held: that one delivers nothing more.
        bursts.Open(!hold);
        if (hold) {
            if (WaitUntil([] { return g_holding.load(); })) {
                ++heldTeardowns;
            } else {
                g_holdNext = false;
                ++holdsMissed;
            }
        }
        g_ending = true;
        EndCardAtRandom(card, random, g_hostCardAlive);
        g_hostCardStarted = false;
        bursts.WaitForEveryThread();  // deliveries that find no card at all
        bursts.Close();
    }
    bursts.End();
    for (std::thread& thread : driverThreads) thread.join();
    summaries.Finish();

    EXPECT_EQ(g_lateCalls, 0);
    EXPECT_EQ(g_unstartedCalls, 0);
    EXPECT_EQ(g_ownCardCalls, 0);
    EXPECT_EQ(g_alteredCalls, 0);
    EXPECT_EQ(unpublished, 0);
    EXPECT_EQ(stalled, 0);
    EXPECT_EQ(holdsMissed, 0);
    EXPECT_GT(g_hostCalls, 0);
    std::fprintf(
        stderr,
        "%d cycles, %d own cards, %d copies, %d teardowns with a forward held, %lld deliveries, %lld "
        "reached the host\n",
        cycles, ownCards, copies, heldTeardowns, bursts.Delivered(), g_hostCalls.load());
}

}  // namespace
