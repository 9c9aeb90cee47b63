// SPDX-License-Identifier: Apache-2.0
// What the tool says before a run about channels the plug-in adds and options without effect.
#include "OptionNotices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"

namespace {

using vorn_acquire::OptionNotices;
using vorn_acquire::ParseOptions;
using vorn_acquire::ParseOutcome;

// Goes through ParseOptions, so the notices come from options filled in as a command line fills
// them, not from a struct set by hand. EXPECT is used because ASSERT cannot leave a function that
// returns a value.
std::vector<std::string> NoticesFor(const std::vector<std::string>& args) {
    const ParseOutcome outcome = ParseOptions(args);
    EXPECT_EQ(outcome.kind, ParseOutcome::Kind::kRun) << outcome.error;
    return OptionNotices(outcome.options);
}

TEST(OptionNotices, TellOfWideningAndOfOptionsWithoutEffect) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> notices;
    } cases[] = {
        {{"--channels", "3"},
         {"note: 3 channels asked, the plug-in streams 4 (channels 0 to 3): the data file holds 4 channels "
          "(--no-callback records 3)"}},
        {{"--ddc-freq", "3M"},
         {"warning: --ddc-freq 3M has no effect without --ddc-factor: raw samples are not down-converted"}},
        {{"--ddc-freq", "3M", "--ddc-factor", "0"},
         {"warning: --ddc-freq 3M has no effect without --ddc-factor: raw samples are not down-converted"}},
        {{"--duration", "5", "--length", "2"},
         {"warning: --duration 5 has no effect: the run ends when the 2 s capture is complete (--length); "
          "for "
          "a longer capture give --length 5, or --length 0 --duration 5 to stop after 5 s"}},
        {{"--channels", "3", "--ddc-freq=1M"},
         {"note: 3 channels asked, the plug-in streams 4 (channels 0 to 3): the data file holds 4 channels "
          "(--no-callback records 3)",
          "warning: --ddc-freq 1M has no effect without --ddc-factor: raw samples are not down-converted"}},
        // The ring's size is not what was asked for (the cap of a sixteenth of the memory needs a size
        // this machine has: AcquisitionPlanTest).
        {{"--buffer", "1K"},
         {"note: --buffer 1K asks for 1.0 kB; the ring is 25.2 MB, two of the largest blocks the plug-in "
          "asks for"}},
        // Nothing to say:
        {{"--channels", "3", "--no-callback"}, {}},
        {{"--ddc-freq", "3M", "--ddc-factor", "8"}, {}},
        {{"--duration", "5", "--length", "0"}, {}},
        {{"--duration", "1", "--length", "2"}, {}},
        {{"--buffer", "30M"}, {}},
        {{"--buffer", "1K", "--no-callback"}, {}},  // no ring
        // An external trigger may hold the start back: the duration then bounds the wait.
        {{"--duration", "5", "--trigger", "external"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NoticesFor(c.args), c.notices) << c.args[0] << " " << c.args[1];
    }
}

}  // namespace
