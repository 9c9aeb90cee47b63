// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "AxisLabels.h"

namespace vornplot {
namespace {

// Checks three helpers for plot axes: text for a quantity with an SI prefix, round tick positions
// within a range, and limits rounded up. Each test walks its own table of inputs and expected
// results and shares no state with the others.
TEST(AxisLabels, ShowsQuantitiesInTheirOwnUnit) {
    // Decimals are an upper limit, as trailing zeros are dropped: 2.5e6 with 3 decimals gives 2.5
    // MHz.
    const struct {
        double value;
        const char* unit;
        int decimals;
        const char* expected;
    } cases[] = {
        {0.0, "Hz", 3, "0 Hz"},
        {999.0, "Hz", 3, "999 Hz"},
        {1000.0, "Hz", 3, "1 kHz"},
        {-312500.0, "Hz", 3, "-312.5 kHz"},
        {2.5e6, "Hz", 3, "2.5 MHz"},
        {1.23456789e9, "Hz", 2, "1.23 GHz"},
        {2e-5, "s", 3, "20 \u00b5s"},
        {0.0125, "s", 3, "12.5 ms"},
        {-0.0004, "Hz", 3, "-400 \u00b5Hz"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatQuantity(c.value, c.unit, c.decimals), c.expected) << c.value;
}

// The count is a target and not a promise: asked for 6, -625e3..625e3 gives five ticks and
// -0.3..0.3 gives seven. A range without width gives none.
TEST(AxisLabels, PicksRoundTicksCoveringTheRange) {
    const struct {
        double low, high;
        int count;
        std::vector<double> expected;
    } cases[] = {
        {0.0, 5e6, 6, {0.0, 1e6, 2e6, 3e6, 4e6, 5e6}},
        {-625e3, 625e3, 6, {-500e3, -250e3, 0.0, 250e3, 500e3}},
        {-120.0, 0.0, 6, {-120.0, -100.0, -80.0, -60.0, -40.0, -20.0, 0.0}},
        {-0.3, 0.3, 6, {-0.3, -0.2, -0.1, 0.0, 0.1, 0.2, 0.3}},
        {1.0, 1.0, 6, {}},
    };
    for (const auto& c : cases) {
        const std::vector<double> ticks = NiceTicks(c.low, c.high, c.count);
        ASSERT_EQ(ticks.size(), c.expected.size()) << c.low << ".." << c.high;
        // The 1e-12 term keeps the tolerance above zero when high is 0, as in the -120..0 case.
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.expected[i], 1e-9 * c.high + 1e-12);
    }
}

// A value that is already round stays as it is, while 0.22 goes up to 0.25 and 3.0 to 5.0.
TEST(AxisLabels, RoundsLimitsUpToNiceValues) {
    const struct {
        double value, expected;
    } cases[] = {{0.7, 1.0}, {1.0, 1.0}, {0.22, 0.25}, {0.0031, 0.005}, {3.0, 5.0}, {6.0, 10.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(NiceCeiling(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace vornplot
