// SPDX-License-Identifier: Apache-2.0
#include "ParameterRules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(ParameterRules, ChannelMask) {
    const struct {
        int count;
        std::uint32_t mask;
    } cases[] = {{-5, 0},  {0, 0},           {1, 0x1},         {2, 0x3},        {3, 0x7},
                 {4, 0xF}, {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {40, 0xFFFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(vorn::ChannelMask(c.count), c.mask) << "count " << c.count;
}

TEST(ParameterRules, ThreeChannelsBecomeFourOnlyWhenStreaming) {
    EXPECT_EQ(vorn::AdjustedChannelCount(3, true), 4);
    EXPECT_EQ(vorn::AdjustedChannelCount(3, false), 3);
    for (const int count : {-1, 0, 1, 2, 4, 5}) EXPECT_EQ(vorn::AdjustedChannelCount(count, true), count);
}

TEST(ParameterRules, SourcesSwapZeroAndOne) {
    const struct {
        int source;
        int mode;
    } cases[] = {{0, 1}, {1, 0}, {2, 2}, {7, 7}, {-1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(vorn::ClockMode(c.source), c.mode) << "clock " << c.source;
        EXPECT_EQ(vorn::TriggerMode(c.source), c.mode) << "trigger " << c.source;
    }
}

TEST(ParameterRules, DataTypeIsRawOnlyWithoutDecimation) {
    EXPECT_EQ(vorn::DataType(0), 2);
    for (const int factor : {1, 8, -3}) EXPECT_EQ(vorn::DataType(factor), 0) << factor;
}

// The rule as written: drop the leftmost ".dat" and search again from the start.
std::string RepeatedLeftmostRemoval(std::string text) {
    for (auto at = text.find(".dat"); at != std::string::npos; at = text.find(".dat")) text.erase(at, 4);
    return text;
}

TEST(ParameterRules, DriverPathRemovesEveryDat) {
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {"D:\\data\\run1.dat", "D:\\data\\run1"},
        {"a.dat.dat", "a"},
        {"x..datdat", "x"},
        {"a.data", "aa"},
        {"RUN.DAT", "RUN.DAT"},
        {"", ""},
        {".dat", ""},
        {"no suffix", "no suffix"},
        {".da.da.dattt", ""},
        {".d.dat.datat", ""},
        {".dadatt", ".dadatt"},
        {std::string("a\0.dat", 6), std::string("a\0", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vorn::DriverPath(c.name), c.path) << c.name;
        EXPECT_EQ(RepeatedLeftmostRemoval(c.name), c.path) << c.name;
    }
}

TEST(ParameterRules, DriverPathAgreesWithRepeatedRemovalOnEveryShortName) {
    // Every name of up to eight bytes over the letters of ".dat" and one other.
    const std::string alphabet = ".datx";
    for (std::size_t length = 0; length <= 8; ++length) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < length; ++i) total *= alphabet.size();
        std::string name(length, ' ');
        for (std::size_t code = 0; code < total; ++code) {
            std::size_t digits = code;
            for (char& byte : name) {
                byte = alphabet[digits % alphabet.size()];
                digits /= alphabet.size();
            }
            ASSERT_EQ(vorn::DriverPath(name), RepeatedLeftmostRemoval(name)) << name;
        }
    }
}

}  // namespace
