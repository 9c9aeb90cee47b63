// SPDX-License-Identifier: Apache-2.0
#include "SigmfMetadata.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace vorn_acquire {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kGapComment =
    "The file holds nothing for the missing samples: the samples after this point follow the ones "
    "before it directly, so from here on a sample's position in the file is earlier than its time of "
    "acquisition by the samples missing here and at every gap before.";
constexpr const char* kOutOfOrderComment =
    "These samples came after later ones and are written where they came, not at their own place.";

// The size test comes first because the subtraction would wrap around for a text shorter than the
// ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One dropped block of 4096 samples gives "1 block dropped (no room in the buffer): 4096 samples
// missing". An out-of-order gap leaves the switch for the last return, which doesn't use the block
// count.
std::string GapLabel(const DataGap& gap) {
    const std::string blocks = std::to_string(gap.blocks) + (gap.blocks == 1 ? " block" : " blocks");
    const std::string samples = std::to_string(gap.samples) + " samples";
    switch (gap.kind) {
        case DataGap::Kind::Dropped:
            return blocks + " dropped (no room in the buffer): " + samples + " missing";
        case DataGap::Kind::NotDelivered:
            return blocks + " not delivered: " + samples + " missing";
        case DataGap::Kind::OutOfOrder:
            break;
    }
    return "block out of order: " + samples + " that belong earlier";
}

// Out-of-order samples are in the file, so their annotation spans them with a sample count.
// Missing samples take up no room there, so the annotation marks only a point and their number
// goes into a field of its own.
Json Annotation(const DataGap& gap) {
    Json annotation;
    annotation["core:sample_start"] = gap.sample;
    if (gap.kind == DataGap::Kind::OutOfOrder) {
        annotation["core:sample_count"] = gap.samples;
    } else {
        annotation[kFieldMissingSamples] = gap.samples;
    }
    annotation["core:label"] = GapLabel(gap);
    annotation["core:comment"] = gap.kind == DataGap::Kind::OutOfOrder ? kOutOfOrderComment : kGapComment;
    annotation["core:generator"] = "vorn-acquire";
    return annotation;
}

}  // namespace

// Keeps the directory and swaps the ending: "run.sigmf-data" and "run.bin" both give
// "run.sigmf-meta". The second stem step handles a further extension, so "run.sigmf-data.bin"
// gives the same name too. Data files that differ only in their last extension therefore share one
// metadata path.
std::string SigmfMetadataPath(const std::string& dataFile) {
    std::filesystem::path path(dataFile);
    std::filesystem::path stem = path.filename().stem();
    if (stem.extension() == kSigmfDataSuffix) stem = stem.stem();
    return path.replace_filename(stem.string() + kSigmfMetaSuffix).string();
}

std::string SigmfDatasetName(const std::string& dataFile) {
    // "<stem>.sigmf-data" beside "<stem>.sigmf-meta" is a conforming pair; any other name is given.
    const std::string name = std::filesystem::path(dataFile).filename().string();
    // A file named by the suffix alone has no stem to pair by, so its name is given as well.
    return EndsWith(name, kSigmfDataSuffix) && name.size() > std::strlen(kSigmfDataSuffix) ? "" : name;
}

// Building the value accepts any bytes; it is dump, with its default strict error handling, that
// throws on invalid UTF-8. FormatSigmfMetadata dumps the same way and catches nothing, so text
// that fails here would make it throw.
bool IsSigmfText(const std::string& text) {
    try {
        Json(text).dump();
        return true;
    } catch (const Json::type_error&) {  // not UTF-8
        return false;
    }
}

// Keys appear in the output in the order they are assigned here, because the JSON type keeps
// insertion order.
std::string FormatSigmfMetadata(const SigmfRecording& recording) {
    Json global;
    global["core:datatype"] = recording.ddc ? "ci16_le" : "ri16_le";
    global["core:sample_rate"] = recording.frameRate;
    global["core:num_channels"] = recording.channels;
    global["core:version"] = kSigmfVersion;
    global["core:recorder"] = recording.recorder;
    global["core:hw"] = recording.hardware;
    if (const std::string dataset = SigmfDatasetName(recording.dataFile); !dataset.empty())
        global["core:dataset"] = dataset;
    if (!recording.sha512.empty()) global["core:sha512"] = recording.sha512;
    global["core:extensions"] = Json::array(
        {Json{{"name", kSigmfNamespace}, {"version", kSigmfNamespaceVersion}, {"optional", true}}});
    global[kFieldCaptureMode] = recording.recordedByDriver ? "driver" : "callback";
    global[kFieldClockSource] = recording.clockSource;
    global[kFieldTriggerSource] = recording.triggerSource;
    global[kFieldAdcSampleRate] = recording.adcSampleRate;
    global[kFieldDecimation] = recording.decimation;
    global[kFieldCaptureLength] = recording.captureLengthSeconds;
    global[kFieldRequestedChannels] = recording.requestedChannels;

    Json capture;
    capture["core:sample_start"] = 0;
    capture["core:datetime"] = recording.started;
    if (recording.ddc) capture["core:frequency"] = recording.ddcFrequency;

    // Sorts a copy, as the recording is const, so that annotations run by ascending start sample.
    // The stable sort keeps gaps at the same sample in the order they were recorded.
    std::vector<DataGap> gaps = recording.gaps;
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const DataGap& a, const DataGap& b) { return a.sample < b.sample; });
    Json annotations = Json::array();
    for (const DataGap& gap : gaps) annotations.push_back(Annotation(gap));

    Json document;
    document["global"] = std::move(global);
    document["captures"] = Json::array({std::move(capture)});
    document["annotations"] = std::move(annotations);
    return document.dump(2) + "\n";
}

std::string FormatUtc(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      time - std::chrono::system_clock::from_time_t(seconds))
                      .count();
    std::time_t whole = seconds;
    // For 10.7 s rounded up to 11, micros is -300000; adding a million gives 700000 and the whole
    // second goes back to 10.
    if (micros < 0) {  // to_time_t may round up
        micros += 1000000;
        --whole;
    }
    // Called on the main thread only: std::gmtime's shared result is not raced.
    const std::tm* utc = std::gmtime(&whole);
    char text[64];
    // With length 0 the fraction is written from the start of the buffer, so the result is still a
    // terminated string, but without date and time.
    const std::size_t length =
        utc == nullptr ? 0 : std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", utc);
    std::snprintf(text + length, sizeof text - length, ".%06ldZ", static_cast<long>(micros));
    return text;
}

// The target path isn't touched until the whole text has been written and the temporary file
// closed, so a failed write leaves an earlier file there as it was. Each failure sets the error
// text, and those after the temporary file was opened also try to remove it; success leaves the
// error text alone.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The call stands before "&& written", here and at fclose, so that it runs even after an
    // earlier failure; otherwise the file could stay open.
    written = std::fflush(file) == 0 && written;
    const int writeErrno = errno;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        error = "writing " + temporary + " failed: " + std::strerror(writeErrno);
        std::remove(temporary.c_str());
        return false;
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, path, renameError);
    if (renameError) {
        error = "cannot rename " + temporary + " to " + path + ": " + renameError.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace vorn_acquire
