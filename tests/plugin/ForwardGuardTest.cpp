// SPDX-License-Identifier: Apache-2.0
// The forward guard's promises, in each of its forms (ForwardGuard.h): a drain never returns while a
// forward that could still use what the caller retired runs, also against a forward whose count and read
// of the retired object come as close to the retirement as the processor allows, and also when several
// drains run at once, however their phase flips fall between each other's.
#include "ForwardGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vorn::ForwardGuardForm;

const char* FormName(ForwardGuardForm form) {
    return form == ForwardGuardForm::kFenced ? "Fenced" : "Locked";
}
}  // namespace

namespace vorn {
void PrintTo(ForwardGuardForm form, std::ostream* out) { *out << FormName(form); }
}  // namespace vorn

namespace {

class ForwardGuardFormTest : public ::testing::TestWithParam<ForwardGuardForm> {
protected:
    void SetUp() override {
        if (!vorn::UseForwardGuardForm(GetParam()))
            GTEST_SKIP() << "this form is not available in this build";
    }
    void TearDown() override { vorn::UseForwardGuardForm(m_chosen); }

private:
    const ForwardGuardForm m_chosen = vorn::CurrentForwardGuardForm();
};

// Forwarding in miniature, as a store-buffering litmus test: in each round the forwarding thread counts
// itself and reads the published object while the retiring thread unpublishes it and drains, both let
// go at once (with a varying head start for the forward, so that some rounds meet within the
// processor's store buffer). A forward that found the object checks, once the drain could have ended,
// that the object was not marked retired: the retiring thread marks it after its drain returns.
// Every 64th round the retiring thread lets go only once the forward has found the object, so that
// rounds where the drain must wait for a forward in flight come also where the two threads share one
// core (the forward then runs only after the retirement in the other rounds).
// Many rounds, with a drain each: ctest runs it alone, with the stress tests. Where the two threads do
// not get a core each (a round then waits for the scheduler), it stops after half a minute: fewer
// rounds, the same verdict.
class ForwardGuardOrderingTest : public ForwardGuardFormTest {};

TEST_P(ForwardGuardOrderingTest, NoForwardStillUsesAnObjectOnceTheDrainAfterItsRetirementReturns) {
    // Without the drain's barrier in the fenced form, 3 runs of 4 saw 2 to 14 forwards use the retired
    // object.
    constexpr int kRounds = 400000;
    constexpr int kPause = 400;
    constexpr int kSpinsBeforeYield = 2000;
    constexpr int kEveryHeldRound = 64;
    std::atomic<int> object{0};  // 0 in use, 1 retired
    std::atomic<std::atomic<int>*> published{nullptr};
    std::atomic<int> go{-1};
    std::atomic<int> foundInRound{-1};
    std::atomic<int> lastRound{kRounds - 1};
    std::atomic<int> finished{-1};
    long long found = 0;
    long long usedAfterRetirement = 0;
    std::thread forwarder([&] {
        for (int round = 0; round <= lastRound.load(std::memory_order_acquire); ++round) {
            // Spinning meets the retiring thread closest; yielding after a while lets it run on few cores.
            for (int spins = 0; go.load(std::memory_order_acquire) != round; ++spins) {
                if (spins > kSpinsBeforeYield) std::this_thread::yield();
                if (round > lastRound.load(std::memory_order_acquire)) return;
            }
            {
                const vorn::ForwardScope inFlight;
                std::atomic<int>* const seen = published.load();
                if (seen != nullptr) {
                    ++found;
                    foundInRound.store(round, std::memory_order_release);
                    // Longer than the drain takes from reading this thread's count to its return.
                    for (volatile int pause = 0; pause < kPause; pause = pause + 1) {
                    }
                    if (seen->load(std::memory_order_relaxed) != 0) ++usedAfterRetirement;
                }
            }
            finished.store(round, std::memory_order_release);
        }
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int rounds = 0;
    for (; rounds < kRounds && (rounds % 1024 != 0 || std::chrono::steady_clock::now() < giveUp); ++rounds) {
        const int round = rounds;
        object.store(0, std::memory_order_relaxed);
        published.store(&object);
        go.store(round, std::memory_order_release);
        for (volatile int headStart = 0; headStart < round % 256; headStart = headStart + 1) {
        }
        if (round % kEveryHeldRound == 0) {
            while (foundInRound.load(std::memory_order_acquire) != round) std::this_thread::yield();
        }
        published.store(nullptr);
        vorn::DrainForwards();
        object.store(1, std::memory_order_relaxed);
        while (finished.load(std::memory_order_acquire) != round) std::this_thread::yield();
    }
    lastRound.store(rounds - 1, std::memory_order_release);
    forwarder.join();
    EXPECT_EQ(usedAfterRetirement, 0)
        << "of " << found << " forwards that found the object in " << rounds << " rounds";
    EXPECT_GT(found, 0);
}

TEST_P(ForwardGuardFormTest, ConcurrentDrainsAllWaitForAForwardThatBeganBeforeThem) {
    constexpr int kRounds = 50;
    constexpr int kDrains = 8;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> open{false};
        std::atomic<bool> release{false};
        std::thread forward([&] {
            const vorn::ForwardScope inFlight;
            open = true;
            while (!release.load()) std::this_thread::yield();
        });
        while (!open.load()) std::this_thread::yield();

        std::atomic<int> returned{0};
        std::vector<std::thread> drains;
        for (int d = 0; d < kDrains; ++d) {
            drains.emplace_back([&returned] {
                vorn::DrainForwards();
                ++returned;
            });
        }
        // Long enough for every drain to flip the phase and reach its waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int early = returned.load();
        release = true;
        forward.join();
        for (std::thread& drain : drains) drain.join();
        ASSERT_EQ(early, 0) << "round " << round << ": drains returned while the forward ran";
        EXPECT_EQ(returned.load(), kDrains);
    }
}

// More threads forward at once than there are slots of their own: the rest share one, and each
// thread's slot is given back when it ends, so a later thread gets one again.
TEST_P(ForwardGuardFormTest, DrainsWaitForThreadsOnEverySlot) {
    constexpr int kThreads = 80;
    for (int generation = 0; generation < 3; ++generation) {
        std::atomic<int> inside{0};
        std::atomic<bool> release{false};
        std::vector<std::thread> forwards;
        for (int t = 0; t < kThreads; ++t) {
            forwards.emplace_back([&] {
                const vorn::ForwardScope inFlight;
                ++inside;
                while (!release.load()) std::this_thread::yield();
            });
        }
        while (inside.load() < kThreads) std::this_thread::yield();
        std::atomic<bool> drained{false};
        std::thread drain([&] {
            vorn::DrainForwards();
            drained = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool early = drained.load();
        release = true;
        for (std::thread& forward : forwards) forward.join();
        drain.join();
        ASSERT_FALSE(early) << "generation " << generation;
    }
}

std::string ParamName(const ::testing::TestParamInfo<ForwardGuardForm>& info) { return FormName(info.param); }

INSTANTIATE_TEST_SUITE_P(Forms, ForwardGuardFormTest,
                         ::testing::Values(ForwardGuardForm::kFenced, ForwardGuardForm::kLocked), ParamName);
INSTANTIATE_TEST_SUITE_P(Forms, ForwardGuardOrderingTest,
                         ::testing::Values(ForwardGuardForm::kFenced, ForwardGuardForm::kLocked), ParamName);

TEST(ForwardGuard, FencedWhereTheSystemHasTheBarrierExceptUnderThreadSanitizer) {
#if defined(__SANITIZE_THREAD__)
    EXPECT_EQ(vorn::CurrentForwardGuardForm(), ForwardGuardForm::kLocked);
#elif defined(__linux__) || defined(_WIN32)
    // The machines that build this have the barrier (Linux 4.14 or later, any Windows since Vista).
    EXPECT_EQ(vorn::CurrentForwardGuardForm(), ForwardGuardForm::kFenced);
#endif
}

}  // namespace
