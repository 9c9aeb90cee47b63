// SPDX-License-Identifier: Apache-2.0
// Which frames each event recording holds, trigger by trigger.
#include "EventWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorn_acquire {
namespace {

using Outcome = EventWindows::Outcome;

// Frames run from first up to but not including end: with pre 100 and post 200, a trigger at 1000
// gives 900 to 1200, and the next event may begin at 1200 itself.
struct Event {
    std::uint64_t first;
    std::uint64_t end;
    std::vector<std::uint64_t> triggers;
};

TEST(EventWindows, EachTriggerOpensExtendsOrIsHeldOff) {
    struct Case {
        const char* what;
        // Empty means the post time serves as the hold-off, so after 1000 a trigger at 1199 is
        // ignored and 1200 opens a new event. That differs from 0, where even a second trigger at
        // frame 1000 extends. With 50, 1030 is ignored, while 1060 moves the end to 1260.
        std::optional<std::uint64_t> holdOff;
        std::vector<std::uint64_t> triggers;
        // One per trigger, in order; an ignored trigger has an outcome here but is absent from its
        // event's triggers.
        std::vector<Outcome> outcomes;
        std::vector<Event> events;  // at the stream's end, frame 100000
    };
    // pre 100, post 200 frames.
    const Case cases[] = {
        {"one trigger", std::nullopt, {1000}, {Outcome::kOpened}, {{900, 1200, {1000}}}},
        {"at the stream's start, the pre time cut at frame 0",
         std::nullopt,
         {30},
         {Outcome::kOpened},
         {{0, 230, {30}}}},
        {"within the hold-off (the post time): ignored",
         std::nullopt,
         {1000, 1199, 1200},
         {Outcome::kOpened, Outcome::kIgnored, Outcome::kOpened},
         {{900, 1200, {1000}}, {1200, 1400, {1200}}}},
        // The second's pre time would begin at 1150, inside the first event: it starts where that ended.
        {"right after an event: its pre time cut where that ended",
         std::nullopt,
         {1000, 1250},
         {Outcome::kOpened, Outcome::kOpened},
         {{900, 1200, {1000}}, {1200, 1450, {1250}}}},
        {"far apart: each its whole pre time",
         std::nullopt,
         {1000, 5000},
         {Outcome::kOpened, Outcome::kOpened},
         {{900, 1200, {1000}}, {4900, 5200, {5000}}}},
        {"a shorter hold-off: a trigger in the post time extends",
         50,
         {1000, 1030, 1060, 1300},
         {Outcome::kOpened, Outcome::kIgnored, Outcome::kExtended, Outcome::kOpened},
         {{900, 1260, {1000, 1060}}, {1260, 1500, {1300}}}},
        {"no hold-off",
         0,
         {1000, 1000, 1001},
         {Outcome::kOpened, Outcome::kExtended, Outcome::kExtended},
         {{900, 1201, {1000, 1000, 1001}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventWindows windows(100, 200, c.holdOff);
        std::vector<Outcome> outcomes;
        // All triggers go in before any event is taken, so an event that has ended must be kept
        // while later ones open.
        for (const std::uint64_t trigger : c.triggers) outcomes.push_back(windows.Trigger(trigger));
        EXPECT_EQ(outcomes, c.outcomes);
        std::vector<Event> events;
        // Each call hands over one event, oldest first, and yields nothing once none is left.
        // Frame 100000 lies past every end in the table.
        while (auto event = windows.TakeComplete(100000))
            events.push_back({event->first, event->end, event->triggers});
        // Must stop the test on a mismatch, as the loop below indexes both vectors with the same
        // i.
        ASSERT_EQ(events.size(), c.events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].first, c.events[i].first);
            EXPECT_EQ(events[i].end, c.events[i].end);
            EXPECT_EQ(events[i].triggers, c.events[i].triggers);
        }
        // The loop took every event, so none is left open to cut.
        EXPECT_FALSE(windows.Finish(100000));
    }
}

// An event is complete only once the stream has reached its end; the stream's end cuts the open one.
TEST(EventWindows, AnEventIsCompleteWhenTheStreamReachesItsEnd) {
    // A hold-off of 50, below the post time, lets the trigger at 1100 extend the event; the
    // default would ignore it.
    EventWindows windows(100, 200, 50);
    windows.Trigger(1000);
    // The end is 1000 + 200 = 1200, one frame further on.
    EXPECT_FALSE(windows.TakeComplete(1199));
    windows.Trigger(1100);  // still open: extended to 1300
    EXPECT_FALSE(windows.TakeComplete(1299));
    const auto event = windows.TakeComplete(1300);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->end, 1300u);
    EXPECT_FALSE(windows.Open());

    windows.Trigger(2000);
    // Uncut, the event would run to 2200.
    const auto cut = windows.Finish(2050);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->first, 1900u);
    EXPECT_EQ(cut->end, 2050u);
    // The first Finish handed the event over, so a second finds nothing.
    EXPECT_FALSE(windows.Finish(2050));
}

}  // namespace
}  // namespace vorn_acquire
