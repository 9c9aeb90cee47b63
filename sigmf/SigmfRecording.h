// SPDX-License-Identifier: Apache-2.0
// What a SigMF description (.sigmf-meta) says about one recording: the fields vorn-acquire writes
// (SigmfWriter.h) and vorn-plot reads back (SigmfReader.h), and the names of our own fields, which
// both sides take from here.
//
// The description is one JSON object with exactly SigMF's three members: global, captures (a segment at
// sample 0, and one after each gap, whose core:global_index is the acquisition's index of the sample that
// follows: SigmfCaptures.h) and annotations (one per place where data are missing or out of order, sorted
// by sample). Settings of the card that SigMF has no field for are in the namespace kSigmfNamespace,
// which global's core:extensions declares. A sample is one frame: one sample of every channel. The file
// is never padded for missing data: the samples after a gap follow the ones before it directly.
#ifndef VORN_SIGMF_RECORDING_H
#define VORN_SIGMF_RECORDING_H

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_sigmf {

// The namespace of vorn-acquire's own fields, and the version of their set.
constexpr const char* kSigmfNamespace = "vorn";
constexpr const char* kSigmfNamespaceVersion = "1.0.0";
// The SigMF version the description follows.
constexpr const char* kSigmfVersion = "1.2.0";

// Our own fields, shared by the writer and vorn-plot's reader.
constexpr const char* kFieldClockSource = "vorn:clock_source";
constexpr const char* kFieldTriggerSource = "vorn:trigger_source";
constexpr const char* kFieldAdcSampleRate = "vorn:adc_sample_rate";
constexpr const char* kFieldDecimation = "vorn:decimation";
constexpr const char* kFieldCaptureLength = "vorn:capture_length_s";
constexpr const char* kFieldRequestedChannels = "vorn:requested_channels";
constexpr const char* kFieldCaptureMode = "vorn:capture_mode";
constexpr const char* kFieldMissingSamples = "vorn:missing_samples";

// A place in the data file where data are missing, or where a block stands out of its order.
struct DataGap {
    enum class Kind {
        kDropped,       // blocks came but found no room in the tool's buffer
        kNotDelivered,  // block numbers that never came
        kOutOfOrder     // a block whose number had gone by: it is written here, out of its place
    };
    Kind kind = Kind::kDropped;
    std::uint64_t sample = 0;  // where in the file it is
    std::uint64_t blocks = 0;
    // kDropped, kNotDelivered: the samples missing here; kOutOfOrder: the samples of the block written here.
    std::uint64_t samples = 0;
};

// What a description says about one recording.
struct SigmfRecording {
    bool ddc = false;              // complex I/Q (ci16_le) rather than real samples (ri16_le)
    int channels = 1;              // channels in the file
    int requestedChannels = 1;     // channels asked of the card (3 are widened to 4 when streaming)
    double frameRate = 0.0;        // frames per second
    double adcSampleRate = 0.0;    // the card's sample clock
    int decimation = 0;            // 0 for raw data
    double ddcFrequency = 0.0;     // with ddc only
    std::string clockSource;       // "internal", "external", "reference"
    std::string triggerSource;     // "internal", "external"
    int captureLengthSeconds = 0;  // 0: until stopped
    bool recordedByDriver = false;
    std::string dataFile;       // the data file as written (its directory is the description's)
    std::string started;        // the first capture's core:datetime, the time of the file's first sample,
                                // as vorn_cli::FormatUtc gives it (cli/UtcTime.h)
    std::string hardware;       // core:hw
    std::string recorder;       // core:recorder
    std::string sha512;         // empty: no core:sha512
    std::string description;    // core:description, free text; empty: none
    std::vector<DataGap> gaps;  // in file order
};

}  // namespace vorn_sigmf

#endif
