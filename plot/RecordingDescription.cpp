// SPDX-License-Identifier: Apache-2.0
#include "RecordingDescription.h"

#include <cmath>
#include <filesystem>
#include <sstream>

#include "FileIdentity.h"
#include "SigmfNaming.h"
#include "SigmfReader.h"

namespace vornplot {
namespace {

// The size test must come first: without it the unsigned subtraction would wrap for a text shorter
// than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The tolerance is relative to the larger value: at 250 MHz, differences up to 0.25 Hz count as
// equal. Two zeros don't differ, while zero and any other number do.
bool Differ(double a, double b) { return std::abs(a - b) > 1e-9 * std::max(std::abs(a), std::abs(b)); }

// Twelve significant digits keep apart values that Differ tells apart; with the stream's usual
// six, 250000001 and 250000000 would look the same in a warning.
std::string Shown(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(12);
    text << value;
    return text.str();
}

// Gives the words that --format accepts, so a warning shows the value as the user would type it.
std::string Shown(SampleFormat format) { return format == SampleFormat::Ddc ? "ddc" : "raw"; }

// For a description given whose core:dataset names a file that is not there (a pair copied or renamed
// together): the data file beside it with the description's stem and the named file's extension, or
// empty when there is none.
std::string DataFileBesideTheDescription(const std::string& metaPath, const std::string& named) {
    if (vorn_cli::KindOf(named) != vorn_cli::PathKind::Missing) return "";
    const std::string stem =
        metaPath.substr(0, metaPath.size() - std::string(vorn_sigmf::kSigmfMetaSuffix).size());
    const std::string beside = stem + std::filesystem::u8path(named).extension().u8string();
    if (beside == named || vorn_cli::KindOf(beside) != vorn_cli::PathKind::Regular) return "";
    return beside;
}

// Another description beside `dataFile` whose core:dataset names it, read into `recording`; false when
// there is none.
bool FindDescriptionNaming(const std::string& dataFile, std::string& metaPath,
                           vorn_sigmf::SigmfRecording& recording) {
    namespace fs = std::filesystem;
    const fs::path directory = fs::path(dataFile).parent_path();
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(directory.empty() ? "." : directory, error)) {
        const std::string candidate = (directory / entry.path().filename()).string();
        if (!EndsWith(candidate, vorn_sigmf::kSigmfMetaSuffix) || candidate == metaPath ||
            vorn_cli::KindOf(candidate) != vorn_cli::PathKind::Regular)
            continue;
        vorn_sigmf::SigmfRecording described;
        std::string unreadable;
        if (vorn_sigmf::ReadSigmfMetadata(candidate, described, unreadable) &&
            vorn_cli::SameFile(described.dataFile, dataFile)) {
            metaPath = candidate;
            recording = described;
            return true;
        }
    }
    return false;
}

// The layout the description gives; sampleRate 0 when it gives no rate.
CaptureLayout DescribedLayout(const vorn_sigmf::SigmfRecording& recording) {
    CaptureLayout layout;
    layout.format = recording.ddc ? SampleFormat::Ddc : SampleFormat::Raw;
    layout.channels = recording.channels;
    layout.askedSeconds = recording.captureLengthSeconds;
    if (!recording.ddc) {
        // Without decimation both rates mean the same thing, so either can stand in for the other.
        layout.sampleRate = recording.frameRate > 0.0 ? recording.frameRate : recording.adcSampleRate;
    } else if (recording.decimation > 0) {
        layout.decimation = recording.decimation;
        // The layout holds the rate before decimation, because outputRate() divides by the factor.
        // With only the frame rate known it is multiplied back: 62.5e6 * 4 = 250e6.
        layout.sampleRate = recording.adcSampleRate > 0.0 ? recording.adcSampleRate
                                                          : recording.frameRate * recording.decimation;
        layout.ddcFreq = recording.ddcFrequency;
    } else {
        // Another recorder's I/Q: the rate of its samples, taken as undecimated.
        layout.decimation = 1;
        // With a factor of 1, outputRate() returns this rate unchanged and CheckLayoutOptions
        // accepts the layout as DDC.
        layout.sampleRate = recording.frameRate;
        layout.ddcFreq = recording.ddcFrequency;
    }
    return layout;
}

// Settles one layout field at a time between command line and description. It holds references
// only, so the options, the description's path and the warnings must outlive it.
class Merge {
public:
    Merge(PlotOptions& options, const std::string& description, std::vector<std::string>& warnings)
        : options_(options), description_(description), warnings_(warnings) {}

    // Takes the description's value unless option was given; warns when the given one differs.
    template <typename T>
    void Take(const char* option, T& value, const T& described, bool differ) {
        // An option not given is overwritten silently, since its value is just a default; only a
        // given one can contradict the description.
        if (options_.layoutGiven.count(option) == 0) {
            value = described;
        } else if (differ) {
            warnings_.push_back("warning: " + std::string(option) + " " + Show(value) + " contradicts " +
                                description_ + ", which gives " + Show(described) + "; " + Show(value) +
                                " is used");
        }
    }

private:
    // One overload for each field type, so that Take can word its warning for any of them.
    static std::string Show(double value) { return Shown(value); }
    static std::string Show(int value) { return std::to_string(value); }
    static std::string Show(SampleFormat value) { return Shown(value); }

    PlotOptions& options_;
    const std::string& description_;
    std::vector<std::string>& warnings_;
};

}  // namespace

bool ApplyDescription(PlotOptions& options, std::string& description, std::vector<std::string>& warnings,
                      std::string& error) {
    using vorn_cli::PathKind;
    description.clear();
    const bool descriptionGiven = EndsWith(options.dataFile, vorn_sigmf::kSigmfMetaSuffix);
    std::string path = options.dataFile;
    if (descriptionGiven && !options.readDescription) {
        error = "--no-metadata: " + path + " is a SigMF description; give its data file instead";
        return false;
    }
    if (!options.readDescription) return true;
    if (!descriptionGiven) {
        path = vorn_sigmf::SigmfMetadataPath(options.dataFile);
        if (vorn_cli::KindOf(path) != PathKind::Regular) return true;
    } else if (const PathKind kind = vorn_cli::KindOf(path);
               kind != PathKind::Regular && kind != PathKind::Missing) {
        // Reading a FIFO would wait for a writer.
        error = path + " is " + vorn_cli::Describe(kind) + ", not a SigMF description";
        return false;
    }
    vorn_sigmf::SigmfRecording recording;
    if (!vorn_sigmf::ReadSigmfMetadata(path, recording, error)) {
        if (!descriptionGiven) error += " (--no-metadata plots the data file without it)";
        return false;
    }
    if (vorn_cli::SameFile(recording.dataFile, path)) {
        error = path + ": core:dataset names the description itself, not its data file";
        if (!descriptionGiven) error += " (--no-metadata plots " + options.dataFile + " without it)";
        return false;
    }
    if (!descriptionGiven && !vorn_cli::SameFile(recording.dataFile, options.dataFile) &&
        vorn_cli::KindOf(recording.dataFile) == PathKind::Regular) {
        // The description with the data file's stem is that of another recording beside it (k.dat's, for
        // k.bin): the description that names this data file is the one that holds its layout.
        const std::string other = path;
        const std::string otherData = recording.dataFile;
        if (!FindDescriptionNaming(options.dataFile, path, recording)) {
            error = other + " describes " + otherData + ", another recording, and no description beside " +
                    options.dataFile + " names it: give its layout with --no-metadata";
            return false;
        }
    }
    if (!descriptionGiven && !vorn_cli::SameFile(recording.dataFile, options.dataFile)) {
        // A recording copied or renamed without its core:dataset: the description with the data file's
        // stem is still the one made for it.
        warnings.push_back("note: " + path + " names " + recording.dataFile + " in core:dataset, not " +
                           options.dataFile + "; its layout is used for " + options.dataFile +
                           ", the data file beside it");
    } else if (const std::string beside = DataFileBesideTheDescription(path, recording.dataFile);
               descriptionGiven && !beside.empty()) {
        warnings.push_back("note: " + path + " names " + recording.dataFile +
                           " in core:dataset, which is not there; " + beside +
                           ", the data file beside it with its name, is plotted");
        options.dataFile = beside;
    } else {
        options.dataFile = recording.dataFile;
    }
    description = path;

    const CaptureLayout described = DescribedLayout(recording);
    CaptureLayout& layout = options.layout;
    Merge merge(options, path, warnings);
    merge.Take("--format", layout.format, described.format, layout.format != described.format);
    merge.Take("--channels", layout.channels, described.channels, layout.channels != described.channels);
    if (described.sampleRate > 0.0) {
        merge.Take("--sample-rate", layout.sampleRate, described.sampleRate,
                   Differ(layout.sampleRate, described.sampleRate));
    } else if (options.layoutGiven.count("--sample-rate") == 0) {
        error = path + " gives no sample rate (core:sample_rate): give --sample-rate";
        return false;
    }
    // Decimation and DDC frequency belong to the described format; another format given leaves them.
    if (layout.format == described.format) {
        merge.Take("--ddc-factor", layout.decimation, described.decimation,
                   layout.decimation != described.decimation);
        if (described.format == SampleFormat::Ddc)
            merge.Take("--ddc-freq", layout.ddcFreq, described.ddcFreq,
                       Differ(layout.ddcFreq, described.ddcFreq));
    } else if (options.layoutGiven.count("--ddc-factor") == 0) {
        layout.decimation = 0;
    }
    layout.askedSeconds = described.askedSeconds;
    return true;
}

bool CheckOutputSparesRecording(const PlotOptions& options, const std::string& description,
                                std::string& error) {
    const std::string beside = vorn_sigmf::SigmfMetadataPath(options.dataFile);
    const struct {
        const char* what;
        const std::string& path;
    } inputs[] = {
        {"the data file", options.dataFile},
        {"the SigMF description", description},
        {"the SigMF description beside the data file", beside},
    };
    for (const auto& input : inputs) {
        if (input.path.empty() || !vorn_cli::SameFile(options.svgFile, input.path)) continue;
        error = "the plot " + options.svgFile + " would replace " + input.what + " " + input.path +
                "; give another --output";
        return false;
    }
    return true;
}

}  // namespace vornplot
