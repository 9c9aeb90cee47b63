// SPDX-License-Identifier: Apache-2.0
#include "EventWindow.h"

#include <algorithm>

namespace vorn_acquire {

// Merges triggers into event ranges that share no frame: one event is open at a time, ended ones
// queue in order, and previousEnd_ is the earliest start of the next.
EventWindows::EventWindows(std::uint64_t pre, std::uint64_t post, std::optional<std::uint64_t> holdOff)
    : pre_(pre), post_(post), holdOff_(holdOff.value_or(post)) {}

EventWindows::Outcome EventWindows::Trigger(std::uint64_t frame) {
    // Measured from the last trigger taken, so ignored ones do not prolong the hold-off.
    if (lastTaken_ && frame - *lastTaken_ < holdOff_) {
        ++ignored_;
        return Outcome::kIgnored;
    }
    lastTaken_ = frame;
    if (open_ && frame < open_->end) {
        open_->end = frame + post_;
        open_->triggers.push_back(frame);
        return Outcome::kExtended;
    }
    if (open_) {
        // It ended before this trigger, not yet taken out.
        previousEnd_ = open_->end;
        complete_.push_back(std::move(*open_));
    }
    const std::uint64_t wanted = frame > pre_ ? frame - pre_ : 0;
    // With pre 10, post 20 and hold-off 5, a trigger at 100 opens [90, 120) and one at 110 extends
    // it to 130; one at 135 wants 125 but starts at 130.
    open_ = EventRange{std::max(wanted, previousEnd_), frame + post_, {frame}};
    return Outcome::kOpened;
}

std::optional<EventRange> EventWindows::TakeComplete(std::uint64_t frames) {
    if (open_ && frames >= open_->end) {
        previousEnd_ = open_->end;
        complete_.push_back(std::move(*open_));
        open_.reset();
    }
    if (complete_.empty()) return std::nullopt;
    EventRange complete = std::move(complete_.front());
    complete_.pop_front();
    return complete;
}

std::optional<EventRange> EventWindows::Finish(std::uint64_t frames) {
    if (open_) open_->end = std::min(open_->end, std::max(frames, open_->first));
    // Passing the open event's own end makes it count as complete at once.
    return TakeComplete(open_ ? open_->end : frames);
}

}  // namespace vorn_acquire
