// SPDX-License-Identifier: Apache-2.0
// The SigMF description (.sigmf-meta) of a recording vorn-acquire leaves: how it is written, and how
// vorn-plot reads it back.
//
// The description is one JSON object with exactly SigMF's three members: global, captures (one segment
// at sample 0) and annotations (one per place where data are missing or out of order, sorted by sample).
// Settings of the card that SigMF has no field for are in the namespace kSigmfNamespace, which global's
// core:extensions declares. A sample is one frame: one sample of every channel. The file is never padded
// for missing data: the samples after a gap follow the ones before it directly.
#ifndef VORN_SIGMF_METADATA_H
#define VORN_SIGMF_METADATA_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn_sigmf {

// The namespace of vorn-acquire's own fields, and the version of their set.
constexpr const char* kSigmfNamespace = "vorn";
constexpr const char* kSigmfNamespaceVersion = "1.0.0";
// The SigMF version the description follows.
constexpr const char* kSigmfVersion = "1.2.0";
constexpr const char* kSigmfMetaSuffix = ".sigmf-meta";
constexpr const char* kSigmfDataSuffix = ".sigmf-data";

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
    std::string started;        // core:datetime, as FormatUtc gives it
    std::string hardware;       // core:hw
    std::string recorder;       // core:recorder
    std::string sha512;         // empty: no core:sha512
    std::vector<DataGap> gaps;  // in file order
};

// The description's path for a data file: beside it, its name less its last extension plus
// ".sigmf-meta" ("run.1.dat" -> "run.1.sigmf-meta"); a ".sigmf-data" under a suffix the driver added
// goes too ("x.sigmf-data.dat" -> "x.sigmf-meta").
std::string SigmfMetadataPath(const std::string& dataFile);

// core:dataset for a data file: its bare name, or empty for "<stem>.sigmf-data", which needs none.
std::string SigmfDatasetName(const std::string& dataFile);

// Whether text can go into a description as it is: SigMF's JSON is UTF-8.
bool IsSigmfText(const std::string& text);

// The description as JSON text, indented, ending in a newline. Its strings are UTF-8 (IsSigmfText).
std::string FormatSigmfMetadata(const SigmfRecording& recording);

// Reads a description as vorn-acquire or another recorder of 16-bit samples (ri16_le, ci16_le) writes
// it: SigMF's structure, the core fields and ours. What it leaves out stays as in a default
// SigmfRecording, except that channels is 1 then (SigMF's default) and decimation 0 with ddc means
// that it is not known; dataFile is core:dataset, empty for a conforming pair; gaps are not read.
// False with what is wrong in error: not JSON, not SigMF, a field of the wrong type or range, another
// datatype, settings that contradict each other, or a core:dataset that is not a bare file name (a
// reader must not be sent elsewhere).
bool ParseSigmfMetadata(const std::string& text, SigmfRecording& recording, std::string& error);

// Reads the description at metaPath; dataFile is then the data file's path: the description's
// directory and core:dataset, or the description's name with ".sigmf-data". error names metaPath.
bool ReadSigmfMetadata(const std::string& metaPath, SigmfRecording& recording, std::string& error);

// ISO 8601 in UTC with microseconds and a "Z": "2026-12-23T10:04:05.123456Z".
std::string FormatUtc(std::chrono::system_clock::time_point time);

// Writes text to a temporary file beside path, then renames it to path, so that path always holds
// either the old or the whole new text. The temporary file is created new under a random name, never
// through a file or a link that was there. False with the reason in error.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);
// Whether WriteFileAtomically(path, ...) can succeed as far as can be told without writing it: a
// temporary file can be made beside it, and path is a file (or a link, which the rename replaces) or
// can be created (a name too long for the file system cannot). Leaves nothing behind. False with the
// reason in error.
bool CanWriteFileAtomically(const std::string& path, std::string& error);

}  // namespace vorn_sigmf

#endif
