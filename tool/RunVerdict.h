// SPDX-License-Identifier: Apache-2.0
// When a run ends, and why: judged from what the polling loop sees, look after look, and settled once the
// card has stopped. Plain code: it reads no clock and no flag; the times and the counts are passed in.
//
// A run ends, in this order of precedence, when the output failed; when a stop was asked for; when the
// capture's bytes are all there; when the block that ends the capture has come and no other block has come
// for half a second (the blocks still missing were lost); when the duration asked for has passed; or when
// the data have stopped: with a callback, no data 10 s after Start with an internal trigger, or no growth
// for kStallTimeoutSeconds once data came (a block waiting for room in the ring counts as growth); without
// one, the driver's file has not grown for a second once the capture's length has passed (internal trigger
// only).
#ifndef VORN_ACQUIRE_RUN_VERDICT_H
#define VORN_ACQUIRE_RUN_VERDICT_H

#include <cstdint>
#include <optional>

#include "AcquisitionPlan.h"
#include "BlockSink.h"
#include "Options.h"
#include "RunSummary.h"

namespace vorn_acquire {

// What one look at a running acquisition sees.
struct RunSight {
    double elapsedSeconds = 0.0;     // since Start was called
    double deliveringSeconds = 0.0;  // since Start returned
    bool stopRequested = false;
    std::uint64_t bytes = 0;         // received by the sink with a callback; the driver's file's size without
    std::optional<SinkCounts> sink;  // with a callback
};

class RunVerdict {
public:
    // Blocks come many times a second; a pause this long means they have stopped.
    static constexpr double kStallTimeoutSeconds = 3.0;

    RunVerdict(const AcquireOptions& options, const AcquisitionPlan& plan);

    // Why the run ends after this look, or nothing while it goes on. Looks come in the order of their time.
    std::optional<StopReason> Look(const RunSight& sight);

    // The reason to report once the card has stopped and its data are out, fileBytes in all: without a
    // callback, a driver's file that seemed to stand still and then came out whole was complete (Stop
    // waited for the rest of its buffer).
    StopReason Settle(StopReason reason, std::uint64_t fileBytes) const;

private:
    bool DataHaveStopped(const RunSight& sight) const;

    const bool useCallback_;
    const bool internalTrigger_;  // an external one may hold the start for any time
    const double lengthSeconds_;
    const double durationSeconds_;
    const std::uint64_t expectedBytes_;
    std::uint64_t lastBytes_ = 0;
    double lastGrowth_ = 0.0;  // elapsed seconds at the last look that saw more bytes or a block waiting
    bool finalBlockCame_ = false;
};

}  // namespace vorn_acquire

#endif
