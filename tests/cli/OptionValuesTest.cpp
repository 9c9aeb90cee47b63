// SPDX-License-Identifier: Apache-2.0
// The option values both tools read: what each reader takes, where its range ends, and what it says
// about text it refuses.
#include "OptionValues.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using vorn_cli::ReadChoice;
using vorn_cli::ReadDurationOrSize;
using vorn_cli::ReadFrequency;
using vorn_cli::ReadListenAddress;
using vorn_cli::ReadNonEmpty;
using vorn_cli::ReadPositiveFrequency;
using vorn_cli::ReadWholeNumber;

// Stands in for the caller's description of a valid value, so a test can tell a reader that passes
// it on from one that reports a range. It lives as long as the program, which keeps the c_str()
// pointers in the tables below valid.
const std::string kExpects = "expects what the test asks";

TEST(OptionValues, WholeNumbersFromLowestToHighest) {
    // Only a number above the highest is called out of range; one below the lowest gets the
    // caller's text, as malformed text does. 2147483648 is INT_MAX + 1 and fits a long long but
    // not an int. The 23-digit numbers fit neither and are still sorted by sign: the positive one
    // is too high, the negative one gets the caller's text.
    const struct {
        const char* text;
        long long lowest;
        long long highest;
        bool read;
        long long value;    // when read
        const char* error;  // otherwise
    } cases[] = {
        {"0", 0, 5, true, 0, ""},
        {"5", 0, 5, true, 5, ""},
        {"-3", -3, 5, true, -3, ""},
        {"6", 0, 5, false, 0, "is out of range (at most 5)"},
        {"2147483648", 1, INT_MAX, false, 0, "is out of range (at most 2147483647)"},
        {"99999999999999999999999", 0, INT_MAX, false, 0, "is out of range (at most 2147483647)"},
        {"-1", 0, 5, false, 0, kExpects.c_str()},
        {"-99999999999999999999999", 0, 5, false, 0, kExpects.c_str()},
        {"2.5", 0, 5, false, 0, kExpects.c_str()},
        {"2k", 0, 5, false, 0, kExpects.c_str()},
        {"two", 0, 5, false, 0, kExpects.c_str()},
        {"", 0, 5, false, 0, kExpects.c_str()},
    };
    for (const auto& c : cases) {
        // No row expects 42, so finding it afterwards shows that a refused text did not touch the
        // value.
        int value = 42;
        std::string error;
        ASSERT_EQ(ReadWholeNumber(c.text, c.lowest, c.highest, kExpects, value, error), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(error, "") << c.text;
        } else {
            EXPECT_EQ(value, 42) << c.text << ": a refused value leaves the old one";
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(OptionValues, FrequenciesWithSuffixes) {
    // The suffixes multiply by 1e3, 1e6 and 1e9, and a plain exponent works without one. Only the
    // k may be written in either case: a small m is refused below. Zero and negative frequencies
    // are fine for this reader.
    const struct {
        const char* text;
        double value;
    } good[] = {
        {"250e6", 250e6}, {"250M", 250e6},     {"1.5G", 1.5e9}, {"500k", 500e3},
        {"500K", 500e3},  {"-12.5M", -12.5e6}, {"0", 0.0},      {"1e-3", 1e-3},
    };
    for (const auto& c : good) {
        double value = 0.0;
        std::string error;
        EXPECT_TRUE(ReadFrequency(c.text, kExpects, value, error)) << c.text << ": " << error;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    // 1e999 is too large for a double by itself, but -1e300 is not: it passes the limit of about
    // 1.8e308 only once G makes it -1e309, so the range has to hold after the suffix is applied.
    // The word nan counts as malformed, not as out of range.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"250m", kExpects.c_str()},   {"250MHz", kExpects.c_str()},   {"M", kExpects.c_str()},
        {"fast", kExpects.c_str()},   {"", kExpects.c_str()},         {"nan", kExpects.c_str()},
        {"1e999", "is out of range"}, {"-1e300G", "is out of range"},
    };
    for (const auto& c : bad) {
        double value = 7.0;
        std::string error;
        EXPECT_FALSE(ReadFrequency(c.text, kExpects, value, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(value, 7.0) << c.text;
    }
}

// A piece of a recording is either long in seconds or large in bytes, never a bare number.
TEST(OptionValues, ADurationOrASize) {
    const struct {
        const char* text;
        double seconds;
        unsigned long long bytes;
    } good[] = {
        {"10s", 10.0, 0},           {"0.5s", 0.5, 0},        {".25s", 0.25, 0},   {"1e-3s", 1e-3, 0},
        {"500M", 0.0, 500000000},   {"4G", 0.0, 4000000000}, {"1.5k", 0.0, 1500}, {"2K", 0.0, 2000},
        {"1T", 0.0, 1000000000000}, {"1.0005k", 0.0, 1000},  // whole bytes, rounded down
    };
    for (const auto& c : good) {
        double seconds = -1.0;
        unsigned long long bytes = 7;
        std::string error;
        EXPECT_TRUE(ReadDurationOrSize(c.text, seconds, bytes, error)) << c.text << ": " << error;
        EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    const std::string expects = "expects a duration (10s, 0.5s) or a size (500M, 4G)";
    const struct {
        const char* text;
        std::string error;
    } bad[] = {
        {"10", expects},
        {"0s", expects},
        {"-1s", expects},
        {"+1s", expects},
        {"0M", expects},
        {"0.0001k", expects},
        {"nans", expects},
        {"infs", expects},
        {"0x10s", expects},
        {" 10s", expects},
        {"10 s", expects},
        {"10S", expects},
        {"10ms", expects},
        {"500m", expects},
        {"4GB", expects},
        {"s", expects},
        {"", expects},
        {"1.5.3s", expects},
        {"1e999s", "is out of range"},
        {"1e7T", "is out of range"},
    };
    for (const auto& c : bad) {
        double seconds = -1.0;
        unsigned long long bytes = 7;
        std::string error;
        EXPECT_FALSE(ReadDurationOrSize(c.text, seconds, bytes, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(seconds, -1.0) << c.text;
        EXPECT_EQ(bytes, 7u) << c.text;
    }
}

TEST(OptionValues, APositiveFrequencyRefusesZeroAndBelow) {
    // "-0" compares equal to zero, so it is refused with the caller's text like the other two.
    for (const char* text : {"0", "-1M", "-0"}) {
        double value = 7.0;
        std::string error;
        EXPECT_FALSE(ReadPositiveFrequency(text, kExpects, value, error)) << text;
        EXPECT_EQ(error, kExpects) << text;
        EXPECT_EQ(value, 7.0) << text;
    }
    double value = 0.0;
    std::string error;
    EXPECT_TRUE(ReadPositiveFrequency("1k", kExpects, value, error)) << error;
    EXPECT_EQ(value, 1e3);
    // Text that is no finite frequency keeps the message of the range, not the one for zero and
    // below.
    EXPECT_FALSE(ReadPositiveFrequency("1e999", kExpects, value, error));
    EXPECT_EQ(error, "is out of range");
}

TEST(OptionValues, AChoiceIsOneWordAsWrittenAndTheRefusalListsThemAll) {
    int index = -1;
    std::string error;
    EXPECT_TRUE(ReadChoice("external", {"internal", "external", "reference"}, index, error));
    // The index counts from 0 in the order of the words given, so "external", the second word, is
    // 1.
    EXPECT_EQ(index, 1);
    const struct {
        std::vector<std::string> words;
        const char* error;
    } cases[] = {
        {{"raw"}, "expects raw"},
        {{"raw", "ddc"}, "expects raw or ddc"},
        {{"auto", "gbk", "utf8"}, "expects auto, gbk or utf8"},
    };
    for (const auto& c : cases) {
        // "Raw" differs from "raw" only in its capital and is refused even where raw is the one
        // word allowed. The index still holds 1 from the accepted choice above, which the last
        // check relies on.
        EXPECT_FALSE(ReadChoice("Raw", c.words, index, error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(index, 1);
}

TEST(OptionValues, TextMustNotBeEmpty) {
    std::string value = "before";
    std::string error;
    EXPECT_FALSE(ReadNonEmpty("", kExpects, value, error));
    EXPECT_EQ(error, kExpects);
    EXPECT_EQ(value, "before");
    // A space inside the text is kept, as file names may hold one.
    EXPECT_TRUE(ReadNonEmpty("run 1.dat", kExpects, value, error));
    EXPECT_EQ(value, "run 1.dat");
}

TEST(OptionValues, AListenAddressIsAPortWithAnOptionalAddress) {
    const std::string expects = "expects [ADDRESS:]PORT, such as 8080 or 127.0.0.1:8080";
    const struct {
        const char* text;
        bool read;
        const char* address;  // when read
        int port;
        const char* error;  // otherwise
    } cases[] = {
        {"8080", true, "127.0.0.1", 8080, ""},
        {"0", true, "127.0.0.1", 0, ""},
        {"0.0.0.0:65535", true, "0.0.0.0", 65535, ""},
        {"[::1]:9000", true, "::1", 9000, ""},
        {"lab-host:80", true, "lab-host", 80, ""},
        {"65536", false, "", 0, "is out of range (at most 65535)"},
        {"127.0.0.1:", false, "", 0, expects.c_str()},
        {":8080", false, "", 0, expects.c_str()},
        {"::1:9000", false, "", 0, expects.c_str()},
        {"[]:9000", false, "", 0, expects.c_str()},
        {"http", false, "", 0, expects.c_str()},
        {"-1", false, "", 0, expects.c_str()},
        {"", false, "", 0, expects.c_str()},
    };
    for (const auto& c : cases) {
        std::string address = "before";
        int port = 42;
        std::string error;
        ASSERT_EQ(ReadListenAddress(c.text, "127.0.0.1", address, port, error), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(address, c.address) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(address, "before") << c.text;
            EXPECT_EQ(port, 42) << c.text;
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

}  // namespace
