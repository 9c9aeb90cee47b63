// SPDX-License-Identifier: Apache-2.0
// The progress line: the share done and the time left when the run's length is known, and a line that
// fits the terminal whatever its width, keeping what matters most.
#include "Progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorn_acquire::FormatDuration;
using vorn_acquire::FormatProgress;
using vorn_acquire::ProgressSnapshot;

bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

ProgressSnapshot TwoFifthsOfACapture() {
    ProgressSnapshot snapshot;
    snapshot.elapsedSeconds = 0.4;
    snapshot.bytes = 16000000;
    snapshot.blocks = 40;
    snapshot.drops = 3;
    snapshot.expectedBytes = 40000000;
    return snapshot;
}

TEST(Progress, AKnownLengthShowsTheShareDoneAndTheTimeLeft) {
    const struct {
        const char* what;
        ProgressSnapshot snapshot;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    } cases[] = {
        {"capture size", TwoFifthsOfACapture(), {" 40%", "1 s left", "16.0 MB", "40.0 MB/s", "drops 3"}, {}},
        {"until stopped", {2.0, 80000000, true, 200, 0, 0, 0.0}, {"2.0 s", "80.0 MB"}, {"%", "left"}},
        {"duration",
         {2.0, 80000000, false, 0, 0, 0, 8.0},
         {" 25%", "6 s left", "(recorded by the driver)"},
         {}},
        // Whichever ends the run first: here the capture, at half the duration.
        {"both", {1.0, 10000000, true, 0, 0, 20000000, 10.0}, {" 50%", "1 s left"}, {}},
        {"long", {10.0, 1000, true, 1, 0, 1000000, 0.0}, {"  0%", "2:46:30 left"}, {}},
        {"nothing yet", {0.5, 0, true, 0, 0, 1000, 0.0}, {"  0%"}, {"left"}},
        {"complete", {1.0, 1000, true, 1, 0, 1000, 0.0}, {"100%", "0 s left"}, {}},
        // The first block of a 2 s run at 40 MB/s came late: the card's rate, not the slow start, says
        // what is left.
        {"slow start", {0.05, 400000, true, 1, 0, 80000000, 0.0, 40e6}, {"  0%", "2 s left"}, {"3 s"}},
        // A card faster than its rate (it waits for the tool, not for time) is reckoned at its own pace.
        {"fast card", {0.5, 40000000, true, 100, 0, 80000000, 0.0, 40e6}, {" 50%", "1 s left"}, {}},
    };
    for (const auto& c : cases) {
        const std::string line = FormatProgress(c.snapshot, 200);
        for (const std::string& part : c.shown) EXPECT_TRUE(Has(line, part)) << c.what << ": " << line;
        for (const std::string& part : c.absent) EXPECT_FALSE(Has(line, part)) << c.what << ": " << line;
    }
}

TEST(Progress, TheLineFitsTheTerminalKeepingWhatMattersMost) {
    // From the first to go to the last: blocks, rate, bytes, time, drops, time left, share done.
    const std::vector<std::string> byImportance = {" 40%",    "1 s left",  "drops 3",  "0.4 s",
                                                   "16.0 MB", "40.0 MB/s", "blocks 40"};
    const std::string full = FormatProgress(TwoFifthsOfACapture(), 1000);
    for (std::size_t columns = 1; columns <= full.size() + 2; ++columns) {
        const std::string line = FormatProgress(TwoFifthsOfACapture(), columns);
        ASSERT_LE(line.size(), columns - 1) << "the last column stays free, so the line never wraps";
        // What is shown is a leading run of the list, and only parts that leave room for no more.
        std::size_t kept = 0;
        while (kept < byImportance.size() && Has(line, byImportance[kept])) ++kept;
        for (std::size_t i = kept; i < byImportance.size(); ++i) {
            EXPECT_FALSE(Has(line, byImportance[i])) << columns << ": " << line;
        }
        if (kept < byImportance.size() && kept > 0) {
            EXPECT_GT(line.size() + 2 + byImportance[kept].size(), columns - 1) << columns << ": " << line;
        }
    }
    EXPECT_EQ(FormatProgress(TwoFifthsOfACapture(), 0), FormatProgress(TwoFifthsOfACapture(), 80))
        << "an unknown width is taken as 80 columns";
}

TEST(Progress, DurationsReadAsSecondsMinutesOrHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.0, "0 s"},   {0.2, "1 s"},    {59.0, "59 s"},
                 {60.0, "1:00"}, {187.0, "3:07"}, {3723.0, "1:02:03"}};
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

}  // namespace
