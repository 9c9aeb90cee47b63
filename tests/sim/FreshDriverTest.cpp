// SPDX-License-Identifier: Apache-2.0
// A driver before anything was installed or accepted. Its own process, so that no other test has
// installed the driver or written settings first.
#include <gtest/gtest.h>

#include "SimHarness.h"

namespace simtest {
namespace {

void NoData(void*, int, int, const unsigned char*, int) {}

TEST(FreshDriverTest, RefusesInOrderUntilEachStepIsDone) {
    // No log function yet: every call is refused silently, none crashes.
    EXPECT_EQ(RMidCreateDevice(0x7029, 0), nullptr);
    EXPECT_FALSE(RMidStartADCard(nullptr, 0));
    EXPECT_FALSE(RMidStopADCard(nullptr));
    EXPECT_FALSE(WriteEntries(nullptr, CardSettings().Entries()));
    EXPECT_NE(RMidAddParamAsInt(nullptr, nullptr, 0), 0);

    ASSERT_EQ(RMidInstallDriver("127.0.0.1", 9090, 1000, CollectLog), 0);
    ClearLog();
    // An address that looks like the card's handle is unknown until the card is created.
    unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
    EXPECT_FALSE(RMidWriteParams(block, block));
    ASSERT_EQ(LogLines().size(), 1u);

    void* device = RMidCreateDevice(0x7029, 0);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(RMidSetADCardFetchDataCallback(device, 0, NoData, 20, 4096), 0);
    ClearLog();
    EXPECT_FALSE(RMidStartADCard(device, 0));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("no accepted settings"), std::string::npos) << LogLines()[0];
    EXPECT_TRUE(RMidStopADCard(device));
}

}  // namespace
}  // namespace simtest
