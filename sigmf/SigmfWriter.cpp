// SPDX-License-Identifier: Apache-2.0
#include "SigmfWriter.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "SigmfCaptures.h"
#include "SigmfNaming.h"

namespace vorn_sigmf {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kGapComment =
    "The file holds nothing for the missing samples: the samples after this point follow the ones "
    "before it directly, so from here on a sample's position in the file is earlier than its time of "
    "acquisition by the samples missing here and at every gap before. The capture segment that starts "
    "here gives their place in the acquisition (core:global_index).";
constexpr const char* kOutOfOrderComment =
    "These samples came after later ones and are written where they came, not at their own place; the "
    "capture segment that starts after them gives the place of the samples that follow "
    "(core:global_index).";

// An out-of-order gap leaves the switch by its break and takes the last return, whose text gives
// no block count. One dropped block of 4096 samples reads "1 block dropped (no room in the
// buffer): 4096 samples missing".
std::string GapLabel(const DataGap& gap) {
    const std::string blocks = std::to_string(gap.blocks) + (gap.blocks == 1 ? " block" : " blocks");
    const std::string samples = std::to_string(gap.samples) + " samples";
    switch (gap.kind) {
        case DataGap::Kind::kDropped:
            return blocks + " dropped (no room in the buffer): " + samples + " missing";
        case DataGap::Kind::kNotDelivered:
            return blocks + " not delivered: " + samples + " missing";
        case DataGap::Kind::kOutOfOrder:
            break;
    }
    return "block out of order: " + samples + " that belong earlier";
}

Json Annotation(const DataGap& gap) {
    Json annotation;
    annotation["core:sample_start"] = gap.sample;
    // A block out of order is in the file, so its annotation spans the block's samples. Missing
    // samples take up no room there, and a core:sample_count would mark samples that are present,
    // so their number goes into our own field.
    if (gap.kind == DataGap::Kind::kOutOfOrder) {
        annotation["core:sample_count"] = gap.samples;
    } else {
        annotation[kFieldMissingSamples] = gap.samples;
    }
    annotation["core:label"] = GapLabel(gap);
    annotation["core:comment"] = gap.kind == DataGap::Kind::kOutOfOrder ? kOutOfOrderComment : kGapComment;
    annotation["core:generator"] = "vorn-acquire";
    return annotation;
}

}  // namespace

bool IsSigmfText(const std::string& text) {
    try {
        // Building the value checks nothing; dump is what throws type_error on text that is not
        // UTF-8, and its result is discarded. Empty text passes.
        Json(text).dump();
        return true;
    } catch (const Json::type_error&) {  // not UTF-8
        return false;
    }
}

// The members stand in the text in the order they are assigned here, since ordered_json keeps
// insertion order. A string that is not UTF-8 makes the final dump throw type_error, so text from
// outside has to pass IsSigmfText first.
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
    if (!recording.description.empty()) global["core:description"] = recording.description;
    global["core:extensions"] = Json::array(
        {Json{{"name", kSigmfNamespace}, {"version", kSigmfNamespaceVersion}, {"optional", true}}});
    global[kFieldCaptureMode] = recording.recordedByDriver ? "driver" : "callback";
    global[kFieldClockSource] = recording.clockSource;
    global[kFieldTriggerSource] = recording.triggerSource;
    global[kFieldAdcSampleRate] = recording.adcSampleRate;
    global[kFieldDecimation] = recording.decimation;
    global[kFieldCaptureLength] = recording.captureLengthSeconds;
    global[kFieldRequestedChannels] = recording.requestedChannels;

    Json captures = Json::array();
    for (const CaptureSegment& segment : CaptureSegmentsOf(recording.gaps)) {
        Json capture;
        capture["core:sample_start"] = segment.sample;
        capture["core:global_index"] = segment.globalIndex;
        // The start time belongs to the file's first sample, so a later segment goes without it
        // and is placed by its global index alone.
        if (segment.sample == 0) capture["core:datetime"] = recording.started;
        if (recording.ddc) capture["core:frequency"] = recording.ddcFrequency;
        captures.push_back(std::move(capture));
    }

    // Sorted in a copy because the recording is const. The stable sort leaves two gaps at the same
    // sample, say a dropped and a not-delivered one both at 8192, in the order they were recorded.
    std::vector<DataGap> gaps = recording.gaps;
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const DataGap& a, const DataGap& b) { return a.sample < b.sample; });
    // Made an array explicitly: a default Json is null, and a recording without gaps would get
    // null here instead of [].
    Json annotations = Json::array();
    for (const DataGap& gap : gaps) annotations.push_back(Annotation(gap));

    Json document;
    document["global"] = std::move(global);
    document["captures"] = std::move(captures);
    document["annotations"] = std::move(annotations);
    return document.dump(2) + "\n";
}

}  // namespace vorn_sigmf
