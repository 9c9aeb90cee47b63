// SPDX-License-Identifier: Apache-2.0
#include "RunVerdict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using vorn_acquire::AcquireOptions;
using vorn_acquire::AcquisitionPlan;
using vorn_acquire::RunSight;
using vorn_acquire::RunVerdict;
using vorn_acquire::SinkCounts;
using vorn_acquire::StopReason;

// Feeds made-up observations of a run to RunVerdict and checks when it ends the run and for which
// reason. VerdictFor turns each case's Settings into options and a plan and builds a fresh verdict
// from them. The first test passes that one object its looks in time order, since an answer can
// depend on what earlier looks saw. The second gives Settle a reason already reached and the
// file's final size, with no looks before it. A case that writes {} gets the defaults below: a
// callback run with an internal trigger, one second long, with 1000 bytes expected.
struct Settings {
    bool callback = true;
    int trigger = 0;  // 0 internal, 1 external
    int lengthSeconds = 1;
    double durationSeconds = 0.0;
    std::uint64_t expectedBytes = 1000;
};

// Sets only the fields the cases vary; the rest of the options and the plan keep their own
// defaults, so a changed default there can change results here.
RunVerdict VerdictFor(const Settings& settings) {
    AcquireOptions options;
    options.useCallback = settings.callback;
    options.triggerSource = settings.trigger;
    options.lengthSeconds = settings.lengthSeconds;
    options.durationSeconds = settings.durationSeconds;
    AcquisitionPlan plan;
    plan.expectedBytes = settings.expectedBytes;
    return RunVerdict(options, plan);
}

// Each look but the last lets the run go on; the last ends it with `reason`, or lets it go on too. Blocks
// of 100 bytes; Start took half a second, so the card delivers from 0.5 s on.
TEST(RunVerdict, EndsTheRunAtTheFirstLookThatGivesAReason) {
    // The cases fill this by position and may leave off the end: {1.0, 500} has no block number
    // and no flags set, while the sixth value is needed to mark a waiting block.
    struct Look {
        double at;  // seconds since Start was called
        std::uint64_t bytes;
        std::int64_t highestNumber = -1;  // with a callback: the highest block number so far
        bool stopRequested = false;
        bool outputFailed = false;
        bool waiting = false;  // a block waits for room in the ring
    };
    struct Case {
        const char* what;
        Settings settings;
        std::vector<Look> looks;
        // An empty reason means that even the last look must let the run go on.
        std::optional<StopReason> reason;
    };
    // With no length, no duration and no expected size, nothing about the amount of data or the
    // time asked for can end this run.
    const Settings untilStopped{true, 0, 0, 0.0, 0};
    const Settings external{true, 1, 1, 0.0, 1000};
    const Settings recording{false, 0, 1, 0.0, 1000};
    // Most pairs of looks stand just before and at a limit. A stall takes 3 s without new bytes:
    // data last seen at 1.0 s pass at 3.99 s and end at 4.0 s, but a block waiting at 2.0 s moves
    // that end to 5.0 s. The driver's file needs two things, the length passed and a still time.
    // At 1.75 s it has delivered for 1.25 s but stood still for only 0.75 s; at 1.4 s it has stood
    // still for 1.15 s but delivered for only 0.9 s. Neither look ends the run.
    const Case cases[] = {
        {"the capture's bytes are all there",
         {},
         {{0.25, 500, 4}, {0.5, 1000, 9}},
         StopReason::kCaptureComplete},
        {"the capture's last block came, with blocks lost: half a second for stragglers",
         {},
         {{1.0, 800, 9}, {1.25, 800, 9}, {1.5, 800, 9}},
         StopReason::kCaptureComplete},
        {"a straggler starts that half second again",
         {},
         {{1.0, 800, 9}, {1.25, 900, 9}, {1.5, 900, 9}, {1.75, 900, 9}},
         StopReason::kCaptureComplete},
        {"the duration asked for has passed",
         {true, 0, 0, 2.0, 0},
         {{1.0, 100}, {1.99, 200}, {2.0, 300}},
         StopReason::kDurationElapsed},
        {"no first block with an internal trigger", {}, {{9.98, 0}, {10.0, 0}}, StopReason::kDataStopped},
        {"an external trigger may hold the start for any time", external, {{100.0, 0}}, std::nullopt},
        {"blocks that stop coming",
         {},
         {{1.0, 100, 0}, {3.99, 100, 0}, {4.0, 100, 0}},
         StopReason::kDataStopped},
        {"blocks that stop coming, after an external trigger",
         external,
         {{1.0, 100, 0}, {4.0, 100, 0}},
         StopReason::kDataStopped},
        {"blocks that come slowly",
         untilStopped,
         {{1.0, 100, 0}, {3.5, 200, 1}, {6.0, 300, 2}},
         std::nullopt},
        {"a block waiting for room holds the card back: the data have not stopped",
         {},
         {{1.0, 100, 0}, {2.0, 100, 0, false, false, true}, {9.0, 100, 0, false, false, true}},
         std::nullopt},
        {"the stall counts from the last look that saw a block waiting",
         {},
         {{1.0, 100, 0}, {2.0, 100, 0, false, false, true}, {4.99, 100, 0}, {5.0, 100, 0}},
         StopReason::kDataStopped},
        {"a stop asked for", untilStopped, {{0.5, 100, 0, true}}, StopReason::kInterrupted},
        {"a stop asked for comes before a complete capture",
         {},
         {{0.5, 1000, 9, true}},
         StopReason::kInterrupted},
        {"a failed output comes before all else",
         {},
         {{0.5, 1000, 9, true, true}},
         StopReason::kOutputFailed},
        {"the driver's file stands still once the capture's length has passed",
         recording,
         {{1.0, 500}, {1.75, 500}, {2.0, 500}},
         StopReason::kDataStopped},
        {"that length counts from Start's return",
         recording,
         {{0.25, 500}, {1.4, 500}, {1.5, 500}},
         StopReason::kDataStopped},
        {"the driver's file after an external trigger",
         {false, 1, 1, 0.0, 1000},
         {{1.0, 500}, {10.0, 500}},
         std::nullopt},
        {"the driver's file of a run until stopped",
         {false, 0, 0, 0.0, 0},
         {{1.0, 500}, {10.0, 500}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunVerdict verdict = VerdictFor(c.settings);
        // One verdict takes all the looks of a case; a new one for each look would have no earlier
        // bytes or times to measure a stall from.
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            const Look& look = c.looks[i];
            RunSight sight;
            sight.elapsedSeconds = look.at;
            // Negative for a look before Start returned: 0.25 s gives -0.25. A look at 1.5 s gives
            // 1.0, exactly the length of the recording case.
            sight.deliveringSeconds = look.at - 0.5;
            sight.stopRequested = look.stopRequested;
            sight.bytes = look.bytes;
            // Without a callback no counts are filled in, and the byte count alone shows how far
            // the file has come.
            if (c.settings.callback) {
                SinkCounts counts;
                counts.bytesReceived = look.bytes;
                counts.highestNumber = look.highestNumber;
                // Number -1 means no block yet, hence no size. Number 9 with blocks of 100 bytes
                // ends at (9 + 1) * 100 = 1000 bytes, the end of the capture, even when only 800
                // bytes arrived.
                counts.largestBlockBytes = look.highestNumber >= 0 ? 100 : 0;
                counts.outputFailed = look.outputFailed;
                counts.waitingBlocks = look.waiting ? 1 : 0;
                sight.sink = counts;
            }
            const std::optional<StopReason> reason = verdict.Look(sight);
            // Written as i + 1 so that the unsigned size is never lowered below zero. A reason
            // given too early fails here, with the time of that look.
            if (i + 1 < c.looks.size()) {
                EXPECT_EQ(reason, std::nullopt) << "at " << look.at << " s";
            } else {
                EXPECT_EQ(reason, c.reason) << "at " << look.at << " s";
            }
        }
    }
}

// Without a callback the driver's file can seem to stand still while the driver still writes out its
// buffer: Stop waits for the rest, and a file that then came out whole was complete.
TEST(RunVerdict, ADriversFileThatCameOutWholeAfterAllWasComplete) {
    struct Case {
        Settings settings;
        StopReason reason;
        std::uint64_t fileBytes;
        StopReason settled;
    };
    const Settings recording{false, 0, 1, 0.0, 1000};
    // The reason changes only when all of these hold: the data stopped, there is no callback, a
    // capture size is known and the file reaches it. The later rows each break one of them and
    // must get their reason back unchanged. With no capture size, 0 bytes of 0 expected must not
    // pass for a whole file.
    const Case cases[] = {
        {recording, StopReason::kDataStopped, 1000, StopReason::kCaptureComplete},
        {recording, StopReason::kDataStopped, 999, StopReason::kDataStopped},  // short: it did stop
        {recording, StopReason::kInterrupted, 1000, StopReason::kInterrupted},
        {{false, 0, 0, 0.0, 0}, StopReason::kDataStopped, 0, StopReason::kDataStopped},  // no capture size
        {{}, StopReason::kDataStopped, 1000, StopReason::kDataStopped},  // streamed: what came is what counts
    };
    for (const Case& c : cases) {
        // The reason is cast to a number so that a failure message can print it.
        EXPECT_EQ(VerdictFor(c.settings).Settle(c.reason, c.fileBytes), c.settled)
            << (c.settings.callback ? "callback, " : "no callback, ") << c.fileBytes << " of "
            << c.settings.expectedBytes << " bytes, reason " << static_cast<int>(c.reason);
    }
}

}  // namespace
