// SPDX-License-Identifier: Apache-2.0
// Which frames each event recording holds (--pre SECONDS, --post SECONDS, a hold-off), given the frames
// at which triggers came, from any source, in the order of their frames. Plain code for the consumer
// that writes the events: no clock, no data.
//
// A trigger at frame t opens an event of the frames [t - pre, t + post), the start held at frame 0 at
// the stream's start. A trigger less than the hold-off (by default the post time) after the last one
// taken is ignored. A trigger taken while an event is open, in its post time, extends it: the event then
// ends at that trigger's frame + post, one recording with both triggers in it. A trigger after an event's
// end opens a new one, which starts no earlier than the end of the one before: events follow one
// another and never share a frame, so the pre time of an event that comes right after another is cut
// where that one ended (its frames are in the recording before). An event is complete once the stream
// has reached its end: no later trigger can change it.
//
// The data of an event must still be in memory when its trigger is found, which is at the end of the
// block that holds it: the ring has to hold at least the pre time and one whole block
// (MinimumRingFrames), with the writer's own lag on top.
#ifndef VORN_ACQUIRE_EVENT_WINDOW_H
#define VORN_ACQUIRE_EVENT_WINDOW_H

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace vorn_acquire {

struct EventRange {
    std::uint64_t first = 0;              // the event's first frame
    std::uint64_t end = 0;                // one past its last
    std::vector<std::uint64_t> triggers;  // the frames of the triggers taken in it, in order
};

class EventWindows {
public:
    // pre, post: frames; holdOff: frames, empty for the post time.
    EventWindows(std::uint64_t pre, std::uint64_t post, std::optional<std::uint64_t> holdOff = std::nullopt);

    enum class Outcome { kOpened, kExtended, kIgnored };
    // A trigger at `frame`, at or after the frame of every trigger before it.
    Outcome Trigger(std::uint64_t frame);

    // The open event, if any.
    const std::optional<EventRange>& Open() const { return open_; }
    // The oldest event complete once the stream has reached `frames` frames, taken out; empty when
    // there is none (call again until then: a trigger may have completed one before it).
    std::optional<EventRange> TakeComplete(std::uint64_t frames);
    // The same at the stream's end, which has `frames` frames: the open event cut there, once the ones
    // before it are taken.
    std::optional<EventRange> Finish(std::uint64_t frames);

    // Triggers ignored in the hold-off so far.
    std::uint64_t Ignored() const { return ignored_; }

    // The frames a ring must hold for `pre` frames before a trigger found in blocks of up to
    // `blockFrames` frames.
    static std::uint64_t MinimumRingFrames(std::uint64_t pre, std::uint64_t blockFrames) {
        return pre + blockFrames;
    }

private:
    std::uint64_t pre_;
    std::uint64_t post_;
    std::uint64_t holdOff_;
    std::optional<std::uint64_t> lastTaken_;
    std::uint64_t previousEnd_ = 0;  // where the last event ended; 0 before the first
    std::optional<EventRange> open_;
    std::deque<EventRange> complete_;  // ended, not yet taken out
    std::uint64_t ignored_ = 0;
};

}  // namespace vorn_acquire

#endif
