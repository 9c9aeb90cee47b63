// SPDX-License-Identifier: Apache-2.0
// The built library, loaded as a host loads it, forwards blocks from driver
// threads without a single heap allocation, a thread's first block included.
// The executable exports the recording driver, so the library binds to it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "LoadedPlugin.h"
#include "RecordingDriver.h"
#include "StdoutCapture.h"
#include "VornCarder.h"
#include "WaitUntil.h"

namespace {

// Bumped by the main thread and by four driver threads at once, hence atomic. Relaxed order is
// enough because the total is read only after the driver threads have been joined.
std::atomic<long> g_received{0};

void CountBlock(int, const unsigned char*, int) { g_received.fetch_add(1, std::memory_order_relaxed); }

// Driver threads, made before counting starts, that each deliver a number of
// blocks once released.
class DriverThreads {
public:
    DriverThreads(int count, int blocks, RMidFetchDataFunc deliver) {
        for (int t = 0; t < count; ++t) {
            threads_.emplace_back([this, blocks, deliver] {
                (void)WaitUntil([this] { return released_.load(); });
                const unsigned char bytes[16] = {};
                for (int block = 0; block < blocks; ++block)
                    deliver(recording::Device(), 0, block, bytes, 16);
                ++finished_;
            });
        }
    }
    ~DriverThreads() {
        for (std::thread& thread : threads_) thread.join();
    }
    DriverThreads(const DriverThreads&) = delete;
    DriverThreads& operator=(const DriverThreads&) = delete;

    void DeliverAndWait() {
        released_ = true;
        EXPECT_TRUE(WaitUntil([this] { return finished_.load() == static_cast<int>(threads_.size()); }));
    }

private:
    std::atomic<bool> released_{false};
    std::atomic<int> finished_{0};
    std::vector<std::thread> threads_;
};

TEST(ForwardAllocation, CounterSeesOperatorNewOnAnotherThread) {
    alloc_count::Arm();
    std::thread([] { delete new int(1); }).join();
    // Starting a thread may allocate as well, so the test asks for at least one allocation, not
    // exactly one.
    EXPECT_GE(alloc_count::Disarm(), 1);
}

TEST(ForwardAllocation, CounterSeesMalloc) {
    if (!alloc_count::CountsMalloc()) GTEST_SKIP() << "the sanitizer's runtime owns malloc in this build";
    alloc_count::Arm();
    // The volatile pointer keeps the compiler from dropping an allocation whose memory is never
    // used.
    void* volatile block = std::malloc(32);
    const long seen = alloc_count::Disarm();
    std::free(block);
    EXPECT_EQ(seen, 1);
}

TEST(ForwardAllocation, ForwardingAllocatesNothing) {
    LoadedPlugin plugin(VORNCARDER_LIBRARY);
    ASSERT_TRUE(plugin.Ready()) << plugin.Error();
    CardInterface* card = plugin.CreateCarder();
    {
        StdoutCapture quiet;
        card->OpenCard();
        card->SetPara(0, 0, 70e6, 250e6, 8, 4, 0, "alloc.dat", CountBlock);
        card->Start();
    }
    const RMidFetchDataFunc deliver = recording::DataFunction();
    ASSERT_NE(deliver, nullptr) << "the library did not bind to the recording driver";

    constexpr int kThreads = 4;
    constexpr int kBlocks = 20000;
    {
        DriverThreads drivers(kThreads, kBlocks, deliver);
        alloc_count::Arm();
        const unsigned char bytes[16] = {};
        for (int block = 0; block < kBlocks; ++block) deliver(recording::Device(), 0, block, bytes, 16);
        drivers.DeliverAndWait();
        EXPECT_EQ(alloc_count::Disarm(), 0);
    }
    EXPECT_EQ(g_received.load(), (kThreads + 1) * kBlocks);
    plugin.DistoryCarder();
    EXPECT_TRUE(plugin.Close());
}

}  // namespace
