// SPDX-License-Identifier: Apache-2.0
#include "RunMetadata.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "AtomicFile.h"
#include "FileIdentity.h"
#include "RunTargets.h"
#include "SigmfCaptures.h"
#include "SigmfNaming.h"
#include "SigmfReader.h"
#include "SigmfWriter.h"
#include "UtcTime.h"

namespace vorn_acquire {
namespace {

using vorn_cli::FormatUtc;
using vorn_cli::WriteFileAtomically;
using vorn_sigmf::DataGap;
using vorn_sigmf::FormatSigmfMetadata;
using vorn_sigmf::IsSigmfText;
using vorn_sigmf::SigmfDatasetName;
using vorn_sigmf::SigmfMetadataPath;
using vorn_sigmf::SigmfRecording;

// No default case, and the last kind leaves the switch by break, so a value outside the
// enumeration also comes out as kOutOfOrder and the function never ends without a return.
DataGap::Kind GapKind(SinkGap::Kind kind) {
    switch (kind) {
        case SinkGap::Kind::kDropped:
            return DataGap::Kind::kDropped;
        case SinkGap::Kind::kNotDelivered:
            return DataGap::Kind::kNotDelivered;
        case SinkGap::Kind::kOutOfOrder:
            break;
    }
    return DataGap::Kind::kOutOfOrder;
}

// Whether something is there under `path` (a name too long for the system names nothing).
bool Taken(const std::string& path) {
    // A directory or a device counts as taken, not just a regular file. A path that cannot be
    // examined counts as free, so it raises no conflict in CheckNoConflict.
    const vorn_cli::PathKind kind = vorn_cli::KindOf(path);
    return kind != vorn_cli::PathKind::Missing && kind != vorn_cli::PathKind::Other;
}

// A FIFO or a device (or standard output) has no place beside it for a description.
bool HasPlaceBeside(const std::string& dataFile) { return StreamKind(dataFile).empty(); }

}  // namespace

// Fills in what is known before the card starts; Begin adds the start time, and Complete the gaps,
// the digest and the problem. frameBytes_ is one sample of every channel: 4 channels of 2 bytes
// give 8. Complete divides by it, so the plan's channels and sample size must not be zero.
RunMetadata::RunMetadata(const AcquireOptions& options, const AcquisitionPlan& plan)
    : wanted_(options.writeMetadata),
      path_(SigmfMetadataPath(plan.dataFile)),
      frameBytes_(static_cast<std::size_t>(plan.channels * plan.bytesPerSample)) {
    SigmfRecording& r = recording_;
    r.ddc = options.ddcFactor != 0;
    // The plan's count is what the data file holds and may differ from the count asked for, so
    // both are recorded.
    r.channels = plan.channels;
    r.requestedChannels = options.channels;
    r.adcSampleRate = options.sampleRate;
    r.decimation = options.ddcFactor;
    // A factor of 0 means no down-conversion, so the test also keeps the division from a zero
    // divisor. 1,000,000 samples/s with a factor of 10 give 100,000 frames/s; Complete turns frame
    // counts into time with this rate.
    r.frameRate = r.ddc ? options.sampleRate / options.ddcFactor : options.sampleRate;
    r.ddcFrequency = options.ddcFreq;
    // The option is used directly as an index into the word list, so it must lie within that list;
    // the trigger's likewise.
    r.clockSource = ClockWords()[static_cast<std::size_t>(options.clockSource)];
    r.triggerSource = TriggerWords()[static_cast<std::size_t>(options.triggerSource)];
    r.captureLengthSeconds = options.lengthSeconds;
    r.recordedByDriver = !options.useCallback;
    r.dataFile = plan.dataFile;
    r.hardware = "RMid digitizer card, driven through the VornCarder plug-in";
    r.recorder = std::string("vorn-acquire ") + VORNCARDER_VERSION;
}

bool RunMetadata::CheckNoConflict(std::string& error) const {
    // Begin makes the same test, so a run passed here for having no description does not write one
    // later.
    if (!wanted_ || !HasPlaceBeside(recording_.dataFile)) return true;
    // Files are compared rather than names, so two spellings or a link leading to the same file
    // are caught too.
    if (vorn_cli::SameFile(path_, recording_.dataFile)) {
        error = "the metadata " + path_ +
                " would replace the data file: name the data file otherwise "
                "(for example NAME.sigmf-data) or give --no-metadata";
        return false;
    }
    if (!IsSigmfText(SigmfDatasetName(recording_.dataFile))) {
        error = "the metadata (UTF-8) cannot name the data file " + recording_.dataFile +
                ", whose name is not UTF-8: name it otherwise (NAME.sigmf-data needs no naming) "
                "or give --no-metadata";
        return false;
    }
    // Readers find a recording's description by its name: one describing another data file that is
    // there, or a pair's data file beside it, would be taken over.
    if (vorn_cli::KindOf(path_) == vorn_cli::PathKind::Regular) {
        SigmfRecording described;
        std::string unreadable;
        // The old description stands in the way only if it can be read, its data file is still
        // there and that is not this run's own. Recording again to the same --file therefore
        // passes, and a description that cannot be read or has lost its data file may be replaced.
        if (vorn_sigmf::ReadSigmfMetadata(path_, described, unreadable) && Taken(described.dataFile) &&
            !vorn_cli::SameFile(described.dataFile, recording_.dataFile)) {
            error = path_ + " describes another recording, " + described.dataFile +
                    ", and would be replaced by the description of " + recording_.dataFile +
                    ": give another --file, so that each description has a name of its own, or "
                    "--no-metadata";
            return false;
        }
    }
    const std::string paired =
        (std::filesystem::path(path_).parent_path() / vorn_sigmf::SigmfPairedDataName(path_)).string();
    // When this run's data file is itself the paired one, the two names lead to the same file and
    // there is no conflict.
    if (Taken(paired) && !vorn_cli::SameFile(paired, recording_.dataFile)) {
        error = "the description " + path_ + " of " + recording_.dataFile + " would be taken for that of " +
                paired +
                " beside it: give another --file, so that each description has a name of its own, "
                "or --no-metadata";
        return false;
    }
    // Found out now rather than after the whole run: a name too long, a directory not writable.
    std::string why;
    if (!vorn_cli::CanWriteFileAtomically(path_, why)) {
        error = "the metadata cannot be written: " + why + "; give --no-metadata, or a shorter --file";
        return false;
    }
    return true;
}

void RunMetadata::Begin(std::chrono::system_clock::time_point started) {
    if (!wanted_ || !HasPlaceBeside(recording_.dataFile)) {
        // Turning wanted_ off here makes Complete, Abandon and Fail do nothing for a stream,
        // without testing the data file again.
        wanted_ = false;
        return;
    }
    started_ = started;
    recording_.started = FormatUtc(started);
    std::string why;
    // Must come before Write, which replaces whatever is at path_: afterwards there would be no
    // earlier description left to keep.
    earlier_ = SetAsideFile::SetAside(path_, why);
    // Without a place for the earlier description nothing is written, so it is not overwritten.
    // earlier_ stays null, which makes Complete return at once as well.
    if (!earlier_) {
        Fail("metadata not written: " + why);
        return;
    }
    Write();
}

void RunMetadata::Abandon() {
    if (!wanted_) return;
    // This run's description goes first, because Restore brings the earlier one back under the
    // same name and a later removal would delete it. An empty written_ means this run wrote none,
    // so whatever is at path_ is left alone.
    if (!written_.empty() && std::remove(path_.c_str()) != 0)
        Fail("cannot remove " + path_ + ": " + std::strerror(errno));
    written_.clear();
    if (earlier_ && !earlier_->Restore())
        Fail("the earlier metadata not put back: it is " + earlier_->AsideName().string());
}

void RunMetadata::Complete(const std::vector<SinkGap>& gaps, const std::string& sha512,
                           const std::string& problem) {
    // earlier_ is null when Begin was not called or could not set the earlier description aside;
    // writing now would replace a description that was not kept.
    if (!wanted_ || !earlier_) return;
    recording_.sha512 = sha512;
    recording_.description = problem;
    // Emptied first, so that a second call does not add the same gaps twice.
    recording_.gaps.clear();
    for (const SinkGap& gap : gaps) {
        // The sink counts in bytes, the description in frames: with 4-byte frames, a gap of 8192
        // bytes at offset 4096 becomes 2048 frames missing at frame 1024. The block count is
        // passed on unchanged.
        recording_.gaps.push_back(
            DataGap{GapKind(gap.kind), gap.offset / frameBytes_, gap.blocks, gap.bytes / frameBytes_});
    }
    // The file's first sample is later than the start when the run's first blocks are missing.
    const std::uint64_t firstIndex = vorn_sigmf::CaptureSegmentsOf(recording_.gaps).front().globalIndex;
    // With 5000 frames missing at the front and 1,000,000 frames/s, the recorded start moves 5 ms
    // later. The shift is added to started_, not to the text already in recording_, so calling
    // Complete again does not shift it twice.
    if (firstIndex > 0) {
        recording_.started = FormatUtc(
            started_ +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(static_cast<double>(firstIndex) / recording_.frameRate)));
    }
    Write();
}

// Needs no test of wanted_: earlier_ is set only by a Begin that wanted a description. The name is
// returned only when the run ended badly and the earlier description stays aside, so the caller
// can tell the user where it is.
std::string RunMetadata::SettleEarlier(bool endedWell) {
    if (!earlier_ || !earlier_->Holding()) return "";
    if (endedWell) {
        earlier_->Discard();
        return "";
    }
    earlier_->Leave();
    return earlier_->AsideName().string();
}

// Later failures often follow from the first, so they do not replace it. Nothing is kept when no
// description is wanted.
void RunMetadata::Fail(const std::string& why) {
    if (wanted_ && error_.empty()) error_ = why;
}

// written_ changes only on success. If the write from Complete fails after the one from Begin
// succeeded, Path() still names the description and Error() tells that it was not completed.
void RunMetadata::Write() {
    std::string why;
    if (WriteFileAtomically(path_, FormatSigmfMetadata(recording_), why)) {
        written_ = path_;
    } else {
        Fail("metadata not written: " + why);
    }
}

}  // namespace vorn_acquire
