// SPDX-License-Identifier: Apache-2.0
// The SigMF metadata of one run: the description of its data file, written beside it when the
// acquisition starts (so that a run killed half-way still leaves one) and again, complete with the
// places where data are missing and the digest, when the data are complete.
//
// Only a regular data file gets a description; a FIFO or a device has no "beside". Every write replaces
// the description atomically; the first failure is kept for the run's exit status. A run that records
// nothing leaves the description as it found it.
#ifndef VORN_ACQUIRE_RUN_METADATA_H
#define VORN_ACQUIRE_RUN_METADATA_H

#include <chrono>
#include <string>
#include <vector>

#include "AcquisitionPlan.h"
#include "BlockSink.h"
#include "Options.h"
#include "SigmfRecording.h"

namespace vorn_acquire {

class RunMetadata {
public:
    RunMetadata(const AcquireOptions& options, const AcquisitionPlan& plan);

    // Whether the run may start; false with `error` set to why not (the description would replace the
    // data file, or cannot name it).
    bool CheckNoConflict(std::string& error) const;

    // Writes the first description; the data file is where the card's data go from now on.
    void Begin(std::chrono::system_clock::time_point started);
    // Rewrites it with the gaps the sink met and the data file's digest (empty: none).
    void Complete(const std::vector<SinkGap>& gaps, const std::string& sha512);
    // For a run that recorded nothing: the description that was there before Begin is put back, or
    // the one Begin wrote removed, as the data file is left as it was.
    void Abandon();
    // A run that could not give what the description should hold (its digest).
    void Fail(const std::string& why);

    // The description written, or empty when there is none.
    const std::string& Path() const { return written_; }
    // The first failure, or empty.
    const std::string& Error() const { return error_; }

private:
    void Write();

    bool wanted_;
    std::string path_;
    std::size_t frameBytes_;
    vorn_sigmf::SigmfRecording recording_;
    std::string written_;
    std::string error_;
    bool hadEarlier_ = false;  // a description was there before Begin; its text:
    std::string earlier_;
};

}  // namespace vorn_acquire

#endif
