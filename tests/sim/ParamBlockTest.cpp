// The parameter block as the card's Add/Write functions build and read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "SimHarness.h"

namespace simtest {
namespace {

using ParamBlockTest = SimTest;

// A block with guard bytes after it, to see any write past its 2048 bytes.
struct GuardedBlock {
    static constexpr unsigned char kGuard = 0xA5;
    std::array<unsigned char, RMID_PARAM_BLOCK_SIZE * 2> bytes{};
    GuardedBlock() { std::fill(bytes.begin() + RMID_PARAM_BLOCK_SIZE, bytes.end(), kGuard); }
    unsigned char* block() { return bytes.data(); }
    bool GuardIntact() const {
        return std::all_of(bytes.begin() + RMID_PARAM_BLOCK_SIZE, bytes.end(),
                           [](unsigned char b) { return b == kGuard; });
    }
};

TEST_F(ParamBlockTest, ValuesSurviveTheBlock) {
    CardSettings settings;
    settings.sampleRate = 12345678.5;
    settings.chEnable = 0xA;
    settings.capSize = 2.25;
    ASSERT_TRUE(WriteEntries(device_, settings.Entries()));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("channels 0xA"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("12345678.5 samples/s"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("2.25 s"), std::string::npos) << lines[0];
}

TEST_F(ParamBlockTest, LongPathIsRefusedWithoutWritingPastTheBlock) {
    GuardedBlock guarded;
    CardSettings settings;
    settings.path = std::string(5000, 'p');
    std::vector<Entry> entries = settings.Entries();
    for (const Entry& entry : entries) {
        EXPECT_EQ(AddEntry(guarded.block(), entry) != 0, entry.first == "path") << entry.first;
    }
    EXPECT_TRUE(guarded.GuardIntact());
    EXPECT_FALSE(RMidWriteParams(device_, guarded.block()));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"path\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("RMidWriteParams"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"path\""), std::string::npos) << lines[1];
}

TEST_F(ParamBlockTest, StringsOfEveryLengthAroundTheBlockSizeStayInside) {
    for (std::size_t length = RMID_PARAM_BLOCK_SIZE - 100; length <= RMID_PARAM_BLOCK_SIZE + 10; ++length) {
        GuardedBlock guarded;
        ASSERT_EQ(RMidAddParamAsInt(guarded.block(), "clockMode", 1), 0);
        const std::string value(length, 'x');
        RMidAddParamAsString(guarded.block(), "path", value.c_str());
        RMidAddParamAsInt(guarded.block(), "divIQ", 0);
        ASSERT_TRUE(guarded.GuardIntact()) << "string of " << length << " bytes";
    }
}

TEST_F(ParamBlockTest, EntriesFillTheBlockThenAreRefused) {
    GuardedBlock guarded;
    int added = 0;
    while (RMidAddParamAsDouble(guarded.block(), "sampleRate", 1.0) == 0) ++added;
    EXPECT_GT(added, 50);
    EXPECT_EQ(LogLines().size(), 1u) << "only the refused entry is reported";
    EXPECT_TRUE(guarded.GuardIntact());
    ClearLog();
    EXPECT_FALSE(RMidWriteParams(device_, guarded.block()));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("\"sampleRate\""), std::string::npos) << LogLines()[0];
}

TEST_F(ParamBlockTest, KeyLengthLimit) {
    const std::string longest(31, 'k');
    const std::string tooLong(32, 'k');
    unsigned char accepted[RMID_PARAM_BLOCK_SIZE] = {};
    EXPECT_EQ(RMidAddParamAsInt(accepted, longest.c_str(), 1), 0);
    EXPECT_TRUE(LogLines().empty());

    unsigned char refused[RMID_PARAM_BLOCK_SIZE] = {};
    EXPECT_NE(RMidAddParamAsInt(refused, tooLong.c_str(), 1), 0);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("32 bytes"), std::string::npos) << LogLines()[0];
    // The rest of a valid block cannot rescue a block that refused an entry.
    ClearLog();
    AddEntries(refused, CardSettings().Entries());
    EXPECT_FALSE(RMidWriteParams(device_, refused));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find(std::string(31, 'k')), std::string::npos) << LogLines()[0];
}

TEST_F(ParamBlockTest, NullAndEmptyArgumentsAreRefused) {
    unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
    const std::vector<std::function<int()>> calls = {
        [] { return RMidAddParamAsInt(nullptr, "clockMode", 1); },
        [] { return RMidAddParamAsDouble(nullptr, "sampleRate", 1.0); },
        [] { return RMidAddParamAsString(nullptr, "path", "x"); },
        [&] { return RMidAddParamAsInt(block, nullptr, 1); },
        [&] { return RMidAddParamAsInt(block, "", 1); },
        [&] { return RMidAddParamAsString(block, "path", nullptr); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        ClearLog();
        EXPECT_NE(calls[i](), 0) << "call " << i;
        EXPECT_EQ(LogLines().size(), 1u) << "call " << i;
    }
    ClearLog();
    EXPECT_FALSE(RMidWriteParams(device_, nullptr));
    EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(ParamBlockTest, RandomBlocksAreRejectedCleanly) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
        // Mostly well-formed starts with random tails, so decoding gets past the first entry.
        AddEntries(block, CardSettings().Entries());
        const std::size_t from = random() % RMID_PARAM_BLOCK_SIZE;
        const std::size_t count = 1 + random() % 8;
        for (std::size_t i = 0; i < count && from + i < RMID_PARAM_BLOCK_SIZE; ++i)
            block[from + i] = static_cast<unsigned char>(random());
        ClearLog();
        RMidWriteParams(device_, block);
        ASSERT_EQ(LogLines().size(), 1u) << "round " << round;
    }
}

}  // namespace
}  // namespace simtest
