// SPDX-License-Identifier: Apache-2.0
#include "RunMetadata.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AtomicFile.h"
#include "FileIdentity.h"
#include "RunTargets.h"
#include "SigmfNaming.h"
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

// A FIFO or a device (or standard output) has no place beside it for a description.
bool HasPlaceBeside(const std::string& dataFile) { return StreamKind(dataFile).empty(); }

}  // namespace

RunMetadata::RunMetadata(const AcquireOptions& options, const AcquisitionPlan& plan)
    : wanted_(options.writeMetadata),
      path_(SigmfMetadataPath(plan.dataFile)),
      frameBytes_(static_cast<std::size_t>(plan.channels * plan.bytesPerSample)) {
    SigmfRecording& r = recording_;
    r.ddc = options.ddcFactor != 0;
    r.channels = plan.channels;
    r.requestedChannels = options.channels;
    r.adcSampleRate = options.sampleRate;
    r.decimation = options.ddcFactor;
    r.frameRate = r.ddc ? options.sampleRate / options.ddcFactor : options.sampleRate;
    r.ddcFrequency = options.ddcFreq;
    r.clockSource = ClockWords()[static_cast<std::size_t>(options.clockSource)];
    r.triggerSource = TriggerWords()[static_cast<std::size_t>(options.triggerSource)];
    r.captureLengthSeconds = options.lengthSeconds;
    r.recordedByDriver = !options.useCallback;
    r.dataFile = plan.dataFile;
    r.hardware = "RMid digitizer card, driven through the VornCarder plug-in";
    r.recorder = std::string("vorn-acquire ") + VORNCARDER_VERSION;
}

bool RunMetadata::CheckNoConflict(std::string& error) const {
    if (!wanted_ || !HasPlaceBeside(recording_.dataFile)) return true;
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
        wanted_ = false;
        return;
    }
    recording_.started = FormatUtc(started);
    std::ifstream earlier(path_, std::ios::binary);
    if (earlier) {
        std::ostringstream text;
        text << earlier.rdbuf();
        hadEarlier_ = true;
        earlier_ = text.str();
    }
    Write();
}

void RunMetadata::Abandon() {
    if (!wanted_ || written_.empty()) return;
    written_.clear();
    std::string why;
    if (hadEarlier_) {
        if (!WriteFileAtomically(path_, earlier_, why)) Fail("the earlier metadata not put back: " + why);
    } else if (std::remove(path_.c_str()) != 0) {
        Fail("cannot remove " + path_ + ": " + std::strerror(errno));
    }
}

void RunMetadata::Complete(const std::vector<SinkGap>& gaps, const std::string& sha512) {
    if (!wanted_) return;
    recording_.sha512 = sha512;
    recording_.gaps.clear();
    for (const SinkGap& gap : gaps) {
        recording_.gaps.push_back(
            DataGap{GapKind(gap.kind), gap.offset / frameBytes_, gap.blocks, gap.bytes / frameBytes_});
    }
    Write();
}

void RunMetadata::Fail(const std::string& why) {
    if (wanted_ && error_.empty()) error_ = why;
}

void RunMetadata::Write() {
    std::string why;
    if (WriteFileAtomically(path_, FormatSigmfMetadata(recording_), why)) {
        written_ = path_;
    } else {
        Fail("metadata not written: " + why);
    }
}

}  // namespace vorn_acquire
