// SPDX-License-Identifier: Apache-2.0
// Calls the card refuses: each gives a failing result and exactly one line naming the function.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "SimHarness.h"

namespace simtest {
namespace {

struct Call {
    const char* name;
    std::function<bool(void* device)> refused;  // makes the call; true when it reported a refusal
    const char* function;                       // named in the message
};

void PrintTo(const Call& value, std::ostream* out) { *out << value.name; }

int g_other = 0;
void* const kUnknown = &g_other;

void NoData(void*, int, int, const unsigned char*, int) {}

bool WriteGood(void* device) { return WriteEntries(device, CardSettings().Entries()); }

class RefusalTest : public SimTest, public ::testing::WithParamInterface<Call> {};

TEST_P(RefusalTest, OneLineNamingTheFunction) {
    ClearLog();
    EXPECT_TRUE(GetParam().refused(device_));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(GetParam().function), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("refused"), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    ::testing::Values(
        Call{"WriteNullHandle", [](void*) { return !WriteEntries(nullptr, CardSettings().Entries()); },
             "RMidWriteParams"},
        Call{"WriteUnknownHandle", [](void*) { return !WriteEntries(kUnknown, CardSettings().Entries()); },
             "RMidWriteParams"},
        Call{"RegisterNullHandle",
             [](void*) { return RMidSetADCardFetchDataCallback(nullptr, 0, NoData, 20, 4096) != 0; },
             "RMidSetADCardFetchDataCallback"},
        Call{"RegisterUnknownHandle",
             [](void*) { return RMidSetADCardFetchDataCallback(kUnknown, 0, NoData, 20, 4096) != 0; },
             "RMidSetADCardFetchDataCallback"},
        Call{"RegisterNoBuffers",
             [](void* d) { return RMidSetADCardFetchDataCallback(d, 0, NoData, 0, 4096) != 0; },
             "RMidSetADCardFetchDataCallback"},
        Call{"RegisterNegativeBlockSize",
             [](void* d) { return RMidSetADCardFetchDataCallback(d, 0, NoData, 20, -1) != 0; },
             "RMidSetADCardFetchDataCallback"},
        Call{"StartNullHandle", [](void*) { return !RMidStartADCard(nullptr, 0); }, "RMidStartADCard"},
        Call{"StartUnknownHandle", [](void*) { return !RMidStartADCard(kUnknown, 0); }, "RMidStartADCard"},
        Call{"StartBadFlag", [](void* d) { return WriteGood(d) && (ClearLog(), !RMidStartADCard(d, 2)); },
             "RMidStartADCard"},
        Call{"StartStreamWithoutDataFunction",
             [](void* d) { return WriteGood(d) && (ClearLog(), !RMidStartADCard(d, 1)); }, "RMidStartADCard"},
        Call{"StartBlockSmallerThanFrame",
             [](void* d) {
                 CardSettings settings;
                 settings.chEnable = 0xF;
                 return WriteEntries(d, settings.Entries()) &&
                        RMidSetADCardFetchDataCallback(d, 0, NoData, 20, 7) == 0 &&
                        (ClearLog(), !RMidStartADCard(d, 0));
             },
             "RMidStartADCard"},
        Call{"StartFileInMissingDirectory",
             [](void* d) {
                 CardSettings settings;
                 settings.capMode = 1;
                 settings.path = "/nonexistent-directory/run";
                 return WriteEntries(d, settings.Entries()) && (ClearLog(), !RMidStartADCard(d, 1));
             },
             "RMidStartADCard"},
        Call{"StartWhileAcquiring",
             [](void* d) {
                 CardSettings settings;
                 settings.capSize = 0.0;
                 return WriteEntries(d, settings.Entries()) &&
                        RMidSetADCardFetchDataCallback(d, 0, NoData, 20, 4096) == 0 &&
                        RMidStartADCard(d, 0) && (ClearLog(), !RMidStartADCard(d, 0));
             },
             "RMidStartADCard"},
        Call{"StopNullHandle", [](void*) { return !RMidStopADCard(nullptr); }, "RMidStopADCard"},
        Call{"StopUnknownHandle", [](void*) { return !RMidStopADCard(kUnknown); }, "RMidStopADCard"},
        Call{"CreateOtherType", [](void*) { return RMidCreateDevice(0x7028, 0) == nullptr; },
             "RMidCreateDevice"},
        Call{"CreateOtherIndex", [](void*) { return RMidCreateDevice(0x7029, 1) == nullptr; },
             "RMidCreateDevice"},
        Call{"InstallBadPort",
             [](void*) { return RMidInstallDriver("127.0.0.1", 70000, 1000, CollectLog) != 0; },
             "RMidInstallDriver"},
        Call{"InstallNegativeTimeout",
             [](void*) { return RMidInstallDriver("127.0.0.1", 9090, -5, CollectLog) != 0; },
             "RMidInstallDriver"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SimTest, NullAddressIsRefusedThroughTheGivenLogFunction) {
    EXPECT_NE(RMidInstallDriver(nullptr, 9090, 1000, CollectLog), 0);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("null service address"), std::string::npos) << LogLines()[0];
    // Given no log function, the refusal goes to the one installed before, which stays installed.
    EXPECT_NE(RMidInstallDriver(nullptr, 9090, 1000, nullptr), 0);
    EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(SimTest, InstallReportsItsServiceAndCreateReturnsTheOneCard) {
    EXPECT_EQ(RMidInstallDriver("10.1.2.3", 4242, 250, CollectLog), 0);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("\"10.1.2.3\" port 4242, timeout 250"), std::string::npos) << LogLines()[0];
    EXPECT_EQ(RMidCreateDevice(0x7029, 0), device_);
    EXPECT_EQ(RMidCreateDevice(0x7029, 0), device_);
}

TEST_F(SimTest, ReinstallingReplacesTheLogFunction) {
    EXPECT_EQ(RMidInstallDriver("127.0.0.1", 9090, 1000, nullptr), 0);
    EXPECT_FALSE(RMidStartADCard(nullptr, 0));
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(RMidInstallDriver("127.0.0.1", 9090, 1000, CollectLog), 0);
    EXPECT_FALSE(RMidStartADCard(nullptr, 0));
    EXPECT_EQ(LogLines().size(), 2u);
}

}  // namespace
}  // namespace simtest
