// SPDX-License-Identifier: Apache-2.0
// Byte counts as both tools print them: where a unit starts, and that terabytes are the largest.
#include "ByteFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteFormat, DecimalUnitsWithOneDecimalAboveBytes) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0.0, "0 B"},          {999.0, "999 B"},   {1000.0, "1.0 kB"}, {12.5e6, "12.5 MB"},
        {40e6 / 3, "13.3 MB"}, {2.34e9, "2.3 GB"}, {1e12, "1.0 TB"},   {2.5e15, "2500.0 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(vorn_cli::FormatBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
