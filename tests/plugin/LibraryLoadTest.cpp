// SPDX-License-Identifier: Apache-2.0
// Loads the built library the way a host does and drives it through
// CardInterface alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LoadedPlugin.h"
#include "VornCarder.h"

namespace {

TEST(LibraryLoad, HostDrivesTheCardThroughTheInterface) {
    LoadedPlugin plugin(VORNCARDER_LIBRARY);
    ASSERT_TRUE(plugin.Ready()) << plugin.Error();

    CardInterface* card = plugin.CreateCarder();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(plugin.CreateCarder(), card);
    EXPECT_EQ(card->OpenCard(), 0);
    const std::string fileName = "load-test.dat";
    EXPECT_EQ(card->SetPara(0, 0, 0.0, 1e6, 0, 1, 0, fileName, [](int, const unsigned char*, int) {}), 0);
    EXPECT_TRUE(card->Start());
    EXPECT_TRUE(card->Stop());
    EXPECT_EQ(card->CloseCard(), 0);
    EXPECT_EQ(card->IsMissData(), 0u);
    plugin.DistoryCarder();
    std::fflush(stdout);
    EXPECT_TRUE(plugin.Close());
}

}  // namespace
