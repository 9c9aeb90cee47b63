// SPDX-License-Identifier: Apache-2.0
#include "NumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

const struct {
    double value;
    const char* text;
} kGeneralCases[] = {
    {1e8, "1e+08"},
    {2.5e6, "2.5e+06"},
    {1.234567e6, "1.23457e+06"},
    {250, "250"},
    {0.5, "0.5"},
    {0, "0"},
    {-0.0, "-0"},
    {999999, "999999"},
    {999999.5, "1e+06"},
    {0.0001, "0.0001"},
    {0.00001234, "1.234e-05"},
    {-70e6, "-7e+07"},
    {123456789012.0, "1.23457e+11"},
    {1e300, "1e+300"},
    {5e-324, "4.94066e-324"},
};

TEST(NumberFormat, GeneralNotationWithSixDigits) {
    for (const auto& c : kGeneralCases) {
        EXPECT_EQ(vorn::FormatGeneral(c.value), c.text);
        char printed[64];
        std::snprintf(printed, sizeof printed, "%g", c.value);
        EXPECT_EQ(vorn::FormatGeneral(c.value), printed);
    }
    EXPECT_EQ(vorn::FormatGeneral(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(vorn::FormatGeneral(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(vorn::FormatGeneral(std::nan("")), "nan");
}

TEST(NumberFormat, Integers) {
    EXPECT_EQ(vorn::FormatSigned(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(vorn::FormatSigned(0), "0");
    EXPECT_EQ(vorn::FormatSigned(42), "42");
    EXPECT_EQ(vorn::FormatUnsigned(0xFFFFFFFFu), "4294967295");
}

// A locale whose decimal separator is a comma. On Linux the test's environment
// provides it (see tests/plugin/CMakeLists.txt); Windows has it built in.
#if defined(_WIN32)
constexpr const char* kCommaLocale = "German_Germany.1252";
#else
constexpr const char* kCommaLocale = "de_DE.UTF-8";
#endif

TEST(NumberFormat, SameWhateverLocaleTheHostSet) {
    ASSERT_NE(std::setlocale(LC_ALL, kCommaLocale), nullptr) << "comma locale not available";
    char printed[64];
    std::snprintf(printed, sizeof printed, "%g", 2.5e6);
    EXPECT_STREQ(printed, "2,5e+06") << "the locale does not change printf";
    EXPECT_EQ(vorn::FormatGeneral(2.5e6), "2.5e+06");
    EXPECT_EQ(vorn::FormatGeneral(0.5), "0.5");
    std::setlocale(LC_ALL, "C");
}

}  // namespace
