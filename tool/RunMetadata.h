// SPDX-License-Identifier: Apache-2.0
// The SigMF metadata of one run: the description of its data file, written beside it when the
// acquisition starts (so that a run killed half-way still leaves one) and again, complete with the
// places where data are missing and the digest, when the data are complete.
//
// Only a regular data file gets a description; a FIFO or a device has no "beside". One description
// describes one data file: a run whose description would take the name of another recording's is refused.
// Every write replaces the description atomically and reaches the disk before it returns; the first
// failure is kept for the run's exit status. A description that was there is kept aside from Begin until
// the run has ended well (see SetAsideFile), so that a run killed loses it no more than its data file; a
// run that records nothing leaves the description as it found it.
#ifndef VORN_ACQUIRE_RUN_METADATA_H
#define VORN_ACQUIRE_RUN_METADATA_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AcquisitionPlan.h"
#include "BlockSink.h"
#include "Options.h"
#include "SetAsideFile.h"
#include "SigmfRecording.h"

namespace vorn_acquire {

class RunMetadata {
public:
    RunMetadata(const AcquireOptions& options, const AcquisitionPlan& plan);

    // Whether the run may start; false with `error` set to why not and what to do (the description would
    // replace the data file, cannot name it, or would replace or be taken for another data file's).
    bool CheckNoConflict(std::string& error) const;

    // Writes the first description; the data file is where the card's data go from now on.
    void Begin(std::chrono::system_clock::time_point started);
    // Rewrites it with the gaps the sink met, the data file's digest (empty: none) and what is wrong with
    // the data file (empty: nothing).
    void Complete(const std::vector<SinkGap>& gaps, const std::string& sha512,
                  const std::string& problem = "");
    // For a run that recorded nothing: the description that was there before Begin is put back, or
    // the one Begin wrote removed, as the data file is left as it was.
    void Abandon();
    // A run that could not give what the description should hold (its digest).
    void Fail(const std::string& why);
    // The description there before Begin: deleted once the run has ended well, else left where it was
    // kept; its name then, or empty.
    std::string SettleEarlier(bool endedWell);

    // Where the description goes (written or not).
    const std::string& PlannedPath() const { return path_; }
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
    std::chrono::system_clock::time_point started_;  // the time Begin was given
    std::string written_;
    std::string error_;
    std::unique_ptr<SetAsideFile> earlier_;  // the description there before Begin
};

}  // namespace vorn_acquire

#endif
