// SPDX-License-Identifier: Apache-2.0
#include "RunVerdict.h"

namespace vorn_acquire {
namespace {

// With an internal trigger the first block comes at once; this long without any means the card is stuck.
constexpr double kFirstDataTimeoutSeconds = 10.0;
// The driver writes its own file as the data come, from a thread of its own: once the capture's length
// has passed, a file that has not grown for this long is finished (short, when the driver lost blocks or
// a write failed). Stopping then loses nothing: Stop waits until the driver's file is complete.
constexpr double kRecordingQuietSeconds = 1.0;
// Once the block that ends the capture has come, the blocks still missing were lost, unless another
// delivery thread still holds one: this long without a block, none does.
constexpr double kAfterFinalBlockSeconds = 0.5;

// Whether the block that ends the capture has come (the card numbers its blocks from 0, each but the
// last of the largest size): blocks it lost on the way will not come any more.
bool FinalBlockCame(const SinkCounts& counts, std::uint64_t expectedBytes) {
    return expectedBytes > 0 && counts.highestNumber >= 0 &&
           static_cast<std::uint64_t>(counts.highestNumber + 1) * counts.largestBlockBytes >= expectedBytes;
}

}  // namespace

RunVerdict::RunVerdict(const AcquireOptions& options, const AcquisitionPlan& plan)
    : useCallback_(options.useCallback),
      internalTrigger_(options.triggerSource == 0),
      lengthSeconds_(options.lengthSeconds),
      durationSeconds_(options.durationSeconds),
      expectedBytes_(plan.expectedBytes) {}

std::optional<StopReason> RunVerdict::Look(const RunSight& sight) {
    if (sight.sink) finalBlockCame_ = FinalBlockCame(*sight.sink, expectedBytes_);
    // A block waiting for room holds the card back: the destination is slow, the data have not stopped.
    if (sight.bytes != lastBytes_ || (sight.sink && sight.sink->waitingBlocks > 0)) {
        lastBytes_ = sight.bytes;
        lastGrowth_ = sight.elapsedSeconds;
    }
    if (sight.sink && sight.sink->outputFailed) return StopReason::kOutputFailed;
    if (sight.stopRequested) return StopReason::kInterrupted;
    if (expectedBytes_ > 0 && sight.bytes >= expectedBytes_) return StopReason::kCaptureComplete;
    // Complete by the card's count, with the blocks it lost missing; stragglers from other delivery
    // threads have had their time.
    if (finalBlockCame_ && sight.elapsedSeconds - lastGrowth_ >= kAfterFinalBlockSeconds)
        return StopReason::kCaptureComplete;
    if (durationSeconds_ > 0.0 && sight.elapsedSeconds >= durationSeconds_)
        return StopReason::kDurationElapsed;
    if (DataHaveStopped(sight)) return StopReason::kDataStopped;
    return std::nullopt;
}

bool RunVerdict::DataHaveStopped(const RunSight& sight) const {
    const double quiet = sight.elapsedSeconds - lastGrowth_;
    if (!useCallback_) {
        return internalTrigger_ && expectedBytes_ > 0 && sight.deliveringSeconds >= lengthSeconds_ &&
               quiet >= kRecordingQuietSeconds;
    }
    if (lastBytes_ == 0) return internalTrigger_ && sight.elapsedSeconds >= kFirstDataTimeoutSeconds;
    return quiet >= kStallTimeoutSeconds;
}

StopReason RunVerdict::Settle(StopReason reason, std::uint64_t fileBytes) const {
    if (!useCallback_ && reason == StopReason::kDataStopped && expectedBytes_ > 0 &&
        fileBytes == expectedBytes_)
        return StopReason::kCaptureComplete;
    return reason;
}

}  // namespace vorn_acquire
