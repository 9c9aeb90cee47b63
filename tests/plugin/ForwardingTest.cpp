// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "PluginFixture.h"
#include "StdoutCapture.h"
#include "WaitUntil.h"

namespace {

struct Received {
    int block;
    const unsigned char* data;
    int size;
};
std::atomic<int> g_calls{0};
Received g_last;

void Record(int block, const unsigned char* data, int size) {
    g_last = {block, data, size};
    ++g_calls;
}

class ForwardingTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        g_calls = 0;
    }

    // 300 cycles of create, open and set up with the callback, each ended by
    // endCard, while four driver threads deliver without pause. Fails on any
    // callback that ran after an end had returned, and when none ran at all.
    void RunCyclesWhileDriverThreadsDeliver(
        DataCallback callback, const std::function<void(int cycle, CardInterface& card)>& endCard);
};

// The tests whose driver threads deliver without pause, keeping every core busy: ctest runs them alone.
class ForwardingUnderLoadTest : public ForwardingTest {};

TEST_F(ForwardingTest, DataReachTheHostUnchanged) {
    CardInterface* card = OpenedCard();
    StdoutCapture quiet;
    Settings settings;
    settings.callback = Record;
    settings.ApplyTo(*card);
    ASSERT_TRUE(card->Start());
    const RMidFetchDataFunc deliver = recording::DataFunction();
    ASSERT_NE(deliver, nullptr);

    const unsigned char bytes[3] = {1, 2, 3};
    deliver(recording::Device(), 0, 41, bytes, 3);
    deliver(nullptr, 99, -5, nullptr, -1);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(g_last.block, -5);
    EXPECT_EQ(g_last.data, nullptr);
    EXPECT_EQ(g_last.size, -1);
}

TEST_F(ForwardingTest, NothingIsForwardedWithoutInstanceOrCallback) {
    CVornCarder own;
    own.OpenCard();
    StdoutCapture quiet;
    Settings settings;
    settings.callback = Record;
    settings.ApplyTo(own);
    own.Start();
    const RMidFetchDataFunc deliver = recording::DataFunction();
    ASSERT_NE(deliver, nullptr);
    deliver(recording::Device(), 0, 1, nullptr, 0);
    EXPECT_EQ(g_calls, 0) << "no process-wide instance";

    CreateCarder()->Start();
    deliver(recording::Device(), 0, 1, nullptr, 0);
    EXPECT_EQ(g_calls, 0) << "the process-wide instance has no callback";
}

// The host's steps before a block comes, and whether it reaches the process-wide card's callback: only
// between that card's Start and its next set-up or end, and not once another object has started.
enum class Step { kSetUp, kStart, kStop, kOwnStart, kCopyDelete, kEndAndCreate };
struct StepsCase {
    const char* name;
    std::vector<Step> steps;
    bool forwarded;
};
// Shown by its name in ctest's list and in a failure, rather than as the struct's bytes.
void PrintTo(const StepsCase& steps, std::ostream* out) { *out << steps.name; }

class ForwardingStepsTest : public ForwardingTest, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(ForwardingStepsTest, BlocksReachOnlyTheCardThatStartedTheAcquisition) {
    CardInterface* card = OpenedCard();
    StdoutCapture quiet;
    Settings settings;
    settings.callback = Record;
    std::unique_ptr<CVornCarder> own;
    for (const Step step : GetParam().steps) {
        switch (step) {
            case Step::kSetUp:
                settings.ApplyTo(*card);
                break;
            case Step::kStart:
                ASSERT_TRUE(card->Start());
                break;
            case Step::kStop:
                card->Stop();
                break;
            case Step::kOwnStart:
                own = std::make_unique<CVornCarder>();
                own->OpenCard();
                settings.ApplyTo(*own);
                own->Start();
                break;
            case Step::kCopyDelete: {
                const CVornCarder copy(*static_cast<CVornCarder*>(card));
                break;
            }
            case Step::kEndAndCreate:
                DistoryCarder();
                card = CreateCarder();
                card->OpenCard();
                break;
        }
    }
    const RMidFetchDataFunc deliver = recording::DataFunction();
    ASSERT_NE(deliver, nullptr);
    deliver(recording::Device(), 0, 7, nullptr, 0);
    EXPECT_EQ(g_calls, GetParam().forwarded ? 1 : 0);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Steps, ForwardingStepsTest,
    ::testing::Values(
        StepsCase{"SetUpOnly", {S::kSetUp}, false}, StepsCase{"Started", {S::kSetUp, S::kStart}, true},
        StepsCase{"StoppedItsOwnAcquisitionStillArrives", {S::kSetUp, S::kStart, S::kStop}, true},
        StepsCase{"SetUpAgainAfterStart", {S::kSetUp, S::kStart, S::kStop, S::kSetUp}, false},
        StepsCase{"SetUpAgainThenStarted", {S::kSetUp, S::kStart, S::kSetUp, S::kStart}, true},
        StepsCase{"AnotherObjectStarted", {S::kSetUp, S::kStart, S::kOwnStart}, false},
        StepsCase{"StartedAfterAnotherObject", {S::kSetUp, S::kStart, S::kOwnStart, S::kStart}, true},
        StepsCase{"ACopyDeleted", {S::kSetUp, S::kStart, S::kCopyDelete}, true},
        StepsCase{"NextCardSetUpNotStarted", {S::kSetUp, S::kStart, S::kEndAndCreate, S::kSetUp}, false},
        StepsCase{"NextCardStarted", {S::kSetUp, S::kStart, S::kEndAndCreate, S::kSetUp, S::kStart}, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Driver threads that deliver empty blocks without pause until stopped.
class DeliveringThreads {
public:
    DeliveringThreads(int count, RMidFetchDataFunc deliver) {
        for (int t = 0; t < count; ++t) {
            threads_.emplace_back([this, deliver] {
                // Block numbers wrap within int: a long run must not overflow them.
                for (unsigned block = 0; running_.load(std::memory_order_relaxed); ++block) {
                    deliver(recording::Device(), 0, static_cast<int>(block & 0x7fffffffu), nullptr, 0);
                }
            });
        }
    }
    ~DeliveringThreads() { StopAndJoin(); }
    DeliveringThreads(const DeliveringThreads&) = delete;
    DeliveringThreads& operator=(const DeliveringThreads&) = delete;

    void StopAndJoin() {
        running_ = false;
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    std::atomic<bool> running_{true};
    std::vector<std::thread> threads_;
};

// Written only by the host's thread while no forward may run.
std::atomic<bool> g_destroyed{false};

bool AForwardArrives() {
    const int before = g_calls.load();
    return WaitUntil([before] { return g_calls.load() != before; });
}
std::atomic<int> g_lateCalls{0};

void ForwardingTest::RunCyclesWhileDriverThreadsDeliver(
    DataCallback callback, const std::function<void(int cycle, CardInterface& card)>& endCard) {
    OpenedCard();
    StdoutCapture quiet;
    Settings settings;
    settings.callback = callback;
    settings.ApplyTo(*CreateCarder());
    CreateCarder()->Start();
    const RMidFetchDataFunc deliver = recording::DataFunction();
    ASSERT_NE(deliver, nullptr);
    g_destroyed = false;
    g_lateCalls = 0;

    DeliveringThreads driverThreads(4, deliver);
    // Under AddressSanitizer a forward into a deleted instance, or a second
    // delete of one, is reported.
    for (int cycle = 0; cycle < 300; ++cycle) {
        g_destroyed = false;
        CardInterface* card = CreateCarder();
        card->OpenCard();
        settings.ApplyTo(*card);
        card->Start();
        // Now and then the host waits for a forward, so that some reach it however few cores the
        // driver threads share with it.
        if (cycle % 10 == 0 && !AForwardArrives()) {
            ADD_FAILURE() << "no forward reached the host in 30 s, cycle " << cycle;
            break;
        }
        endCard(cycle, *card);
        g_destroyed = true;
        // A few deliveries find no instance at all.
        std::this_thread::yield();
    }
    driverThreads.StopAndJoin();
    quiet.Finish();
    EXPECT_EQ(g_lateCalls, 0);
    EXPECT_GT(g_calls, 0);
}

void ExpectAlive(int, const unsigned char*, int) {
    if (g_destroyed.load()) ++g_lateCalls;
    ++g_calls;
}

TEST_F(ForwardingUnderLoadTest, NoCallbackRunsAfterDistoryCarderWhileDriverThreadsDeliver) {
    RunCyclesWhileDriverThreadsDeliver(ExpectAlive, [](int cycle, CardInterface& card) {
        if (cycle % 3 == 0) card.Stop();
        if (cycle % 2 == 0) {
            DistoryCarder();
        } else {
            delete &card;
        }
    });
}

void DestroyFromInside(int, const unsigned char*, int) {
    DistoryCarder();
    ++g_calls;
}

TEST_F(ForwardingTest, DistoryCarderFromInsideTheCallbackReturns) {
    CardInterface* card = OpenedCard();
    StdoutCapture quiet;
    Settings settings;
    settings.callback = DestroyFromInside;
    settings.ApplyTo(*card);
    ASSERT_TRUE(card->Start());
    const RMidFetchDataFunc deliver = recording::DataFunction();
    std::thread driverThread([deliver] { deliver(recording::Device(), 0, 0, nullptr, 0); });
    driverThread.join();
    EXPECT_EQ(g_calls, 1);
    recording::Reset();
    DistoryCarder();
    EXPECT_TRUE(recording::Calls().empty()) << "the instance is gone";
}

// Set by the host once its set-up is done, so that callbacks destroy the card
// only when the host no longer uses it.
std::atomic<bool> g_destroyFromInside{false};

void DestroyFromInsideUnlessLate(int, const unsigned char*, int) {
    if (g_destroyed.load()) ++g_lateCalls;
    ++g_calls;
    if (g_destroyFromInside.load()) DistoryCarder();
}

TEST_F(ForwardingUnderLoadTest, HostAndCallbacksCallingDistoryCarderAtOnceDeleteTheInstanceOnce) {
    RunCyclesWhileDriverThreadsDeliver(DestroyFromInsideUnlessLate, [](int, CardInterface&) {
        g_destroyFromInside = true;
        std::this_thread::yield();
        DistoryCarder();
        g_destroyFromInside = false;
    });
}

}  // namespace
