// SPDX-License-Identifier: Apache-2.0
// Times as vorn-acquire records them (SigMF's core:datetime): UTC, six decimals, a "Z".
#include "UtcTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace {

TEST(UtcTime, TimesAreUtcWithMicrosecondsAndZ) {
    using std::chrono::microseconds;
    using std::chrono::system_clock;
    const std::pair<system_clock::time_point, const char*> cases[] = {
        {system_clock::from_time_t(0), "1970-01-01T00:00:00.000000Z"},
        {system_clock::from_time_t(1798020245) + microseconds(123456), "2026-12-23T10:04:05.123456Z"},
        {system_clock::from_time_t(951782399) + microseconds(999999), "2000-02-28T23:59:59.999999Z"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(vorn_cli::FormatUtc(time), text);
}

}  // namespace
