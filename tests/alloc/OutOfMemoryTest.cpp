// SPDX-License-Identifier: Apache-2.0
// SetPara when the heap runs out in the middle of it: it answers 1, and the
// data the driver delivers still go to the callback this SetPara registered,
// never to an earlier one.
#include <gtest/gtest.h>

#include <atomic>

#include "AllocationCounter.h"
#include "LoadedPlugin.h"
#include "RecordingDriver.h"
#include "StdoutCapture.h"
#include "VornCarder.h"

namespace {

std::atomic<int> g_toEarlier{0};
std::atomic<int> g_toLatest{0};

void EarlierCallback(int, const unsigned char*, int) { ++g_toEarlier; }
void LatestCallback(int, const unsigned char*, int) { ++g_toLatest; }

TEST(OutOfMemory, SetParaAnswersOneAndForwardsToItsOwnCallback) {
    LoadedPlugin plugin(VORNCARDER_LIBRARY);
    ASSERT_TRUE(plugin.Ready()) << plugin.Error();

    CardInterface* card = plugin.CreateCarder();
    int answer = -1;
    {
        StdoutCapture quiet;
        card->OpenCard();
        ASSERT_EQ(card->SetPara(0, 0, 70e6, 250e6, 8, 2, 0, "first.dat", EarlierCallback), 0);
        alloc_count::FailNextNew();
        answer = card->SetPara(0, 0, 70e6, 250e6, 8, 2, 0, "second.dat", LatestCallback);
    }
    EXPECT_EQ(answer, 1);
    ASSERT_TRUE(card->Start());

    const RMidFetchDataFunc deliver = recording::DataFunction();
    ASSERT_NE(deliver, nullptr);
    const unsigned char bytes[16] = {};
    deliver(recording::Device(), 0, 0, bytes, sizeof bytes);
    EXPECT_EQ(g_toLatest.load(), 1);
    EXPECT_EQ(g_toEarlier.load(), 0);

    plugin.DistoryCarder();
    EXPECT_TRUE(plugin.Close());
}

}  // namespace
