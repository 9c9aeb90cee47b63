// SPDX-License-Identifier: Apache-2.0
// The SigMF description of runs, read back with nlohmann-json as any reader would read it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "AcquisitionPlan.h"
#include "RunMetadata.h"
#include "SigmfNaming.h"
#include "SigmfReader.h"

namespace {

using nlohmann::json;
using vorn_acquire::AcquireOptions;
using vorn_acquire::RunMetadata;
using vorn_acquire::SinkGap;

namespace fs = std::filesystem;

// 2026-12-23T10:04:05.123456Z
const std::chrono::system_clock::time_point kStart =
    std::chrono::system_clock::from_time_t(1798020245) + std::chrono::microseconds(123456);

// A scratch directory that lives as long as the object. Declare it before whatever writes into it,
// so that it is destroyed last.
class Directory {
public:
    // The clock's tick count sets the names of successive directories apart, so one test does not
    // see another's files.
    Directory() {
        path_ = fs::temp_directory_path() /
                ("sigmf-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(path_);
    }
    // Runs when a failed ASSERT returns early too, so the tests need no cleanup of their own.
    ~Directory() { fs::remove_all(path_); }
    // Only builds the path and creates nothing. The name may contain a subdirectory, which then
    // does not exist unless the test makes it.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Lists the directory itself without descending, by bare name, so that a test can tell whether
    // a run left anything besides its description.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    fs::path path_;
};

// A missing file is reported by name first; the test goes on, and parsing the empty stream then
// throws, which fails it as well. The stream is closed on return, before the directory is removed.
json ReadJson(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path << " is missing";
    return json::parse(in);
}

// Writes a run's description as vorn-acquire does, and reads it back.
json Describe(const AcquireOptions& options, const std::vector<SinkGap>& gaps = {},
              const std::string& sha512 = "") {
    // The plan is made from the same options, so the description and the data file's name cannot
    // disagree.
    RunMetadata metadata(options, vorn_acquire::PlanAcquisition(options));
    // Begin writes the first description and Complete replaces it, so what is read back below is
    // the finished one.
    metadata.Begin(kStart);
    metadata.Complete(gaps, sha512);
    EXPECT_EQ(metadata.Error(), "");
    return ReadJson(metadata.Path());
}

// One run's options and what its description must say. The number of channels asked for and the
// number in the file are separate fields, because a run with a callback widens three channels to
// four.
struct RunCase {
    const char* what;
    int channels;
    // 0 means raw samples, expected as ri16_le; any other value is the decimation of a DDC run,
    // expected as ci16_le.
    int ddcFactor;
    bool callback;
    const char* file;      // --file, inside the test's directory
    const char* metaName;  // the description's name
    const char* dataset;   // core:dataset, or nullptr when the pair conforms
    const char* datatype;
    // The rate of the samples in the file: 100e6 divided by the factor, so 12.5e6 for 8, or 100e6
    // itself for raw data.
    double sampleRate;
    int fileChannels;
};

TEST(SigmfMetadata, DescribesEachKindOfRun) {
    // Without a callback the driver puts .dat after the name given. That turns x.sigmf-data into
    // x.sigmf-data.dat, which no longer forms a conforming pair, so the description has to name it
    // in core:dataset.
    const RunCase cases[] = {
        {"raw", 2, 0, true, "run.1.dat", "run.1.sigmf-meta", "run.1.dat", "ri16_le", 100e6, 2},
        {"one channel", 1, 0, true, "one.dat", "one.sigmf-meta", "one.dat", "ri16_le", 100e6, 1},
        {"DDC, conforming pair", 4, 8, true, "cap.sigmf-data", "cap.sigmf-meta", nullptr, "ci16_le", 12.5e6,
         4},
        {"three widened to four", 3, 0, true, "w.dat", "w.sigmf-meta", "w.dat", "ri16_le", 100e6, 4},
        {"driver's file keeps three", 3, 0, false, "d.dat", "d.sigmf-meta", "d.dat", "ri16_le", 100e6, 3},
        {"driver adds .dat to a .sigmf-data name", 2, 4, false, "x.sigmf-data", "x.sigmf-meta",
         "x.sigmf-data.dat", "ci16_le", 25e6, 2},
        {"driver adds .dat to a bare name", 1, 2, false, "capture", "capture.sigmf-meta", "capture.dat",
         "ci16_le", 50e6, 1},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        Directory directory;
        AcquireOptions options;
        options.sampleRate = 100e6;
        options.channels = c.channels;
        options.ddcFactor = c.ddcFactor;
        // Set for the raw cases too, so that the missing core:frequency checked below shows that
        // the factor decides, not the frequency.
        options.ddcFreq = 20e6;
        options.useCallback = c.callback;
        options.clockSource = 2;
        options.lengthSeconds = 3;
        options.fileName = directory.File(c.file);
        const json meta = Describe(options);
        // Stops here if the description has another name, as Describe reads from the path the
        // metadata reports and would not notice.
        ASSERT_TRUE(fs::exists(directory.File(c.metaName)));

        std::set<std::string> members;
        for (const auto& item : meta.items()) members.insert(item.key());
        // Compared as a whole set, so an extra top-level member fails as much as a missing one.
        EXPECT_EQ(members, (std::set<std::string>{"global", "captures", "annotations"}));
        const json& global = meta["global"];
        EXPECT_EQ(global["core:datatype"], c.datatype);
        EXPECT_DOUBLE_EQ(global["core:sample_rate"].get<double>(), c.sampleRate);
        EXPECT_EQ(global["core:num_channels"], c.fileChannels);
        // The whole string must match, so any 1.2 patch version passes and a suffix does not.
        EXPECT_TRUE(std::regex_match(global["core:version"].get<std::string>(), std::regex(R"(1\.2\.\d+)")));
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix; the version after it is left open.
        EXPECT_EQ(global["core:recorder"].get<std::string>().rfind("vorn-acquire ", 0), 0u);
        EXPECT_FALSE(global["core:hw"].get<std::string>().empty());
        if (c.dataset == nullptr) {
            EXPECT_FALSE(global.contains("core:dataset"));
        } else {
            EXPECT_EQ(global["core:dataset"], c.dataset);
            // The file a reader will look for is the one the run writes.
            EXPECT_EQ(directory.File(c.dataset), vorn_acquire::PlanAcquisition(options).dataFile);
        }
        // Describe passes an empty digest, which must leave the field out rather than write it
        // empty.
        EXPECT_FALSE(global.contains("core:sha512"));

        // Every namespace but core is declared, each declaration with exactly its three members.
        ASSERT_EQ(global["core:extensions"].size(), 1u);
        const json& extension = global["core:extensions"][0];
        // The version is taken from the value under test, so any version passes while the other
        // two members are fixed and a fourth would fail. The nested braces become an object
        // because each inner pair starts with a string.
        EXPECT_EQ(extension, (json{{"name", "vorn"}, {"version", extension["version"]}, {"optional", true}}));
        for (const auto& item : global.items()) {
            // A key without a colon is kept whole, so it fails the check below unless it is itself
            // one of the two names.
            const std::string ns = item.key().substr(0, item.key().find(':'));
            EXPECT_TRUE(ns == "core" || ns == "vorn") << item.key();
        }
        EXPECT_EQ(global["vorn:clock_source"], "reference");
        EXPECT_EQ(global["vorn:trigger_source"], "internal");
        EXPECT_DOUBLE_EQ(global["vorn:adc_sample_rate"].get<double>(), 100e6);
        EXPECT_EQ(global["vorn:decimation"], c.ddcFactor);
        EXPECT_EQ(global["vorn:capture_length_s"], 3);
        // The number asked for, not the number written: the widened run says 3 here and 4 in
        // core:num_channels.
        EXPECT_EQ(global["vorn:requested_channels"], c.channels);
        EXPECT_EQ(global["vorn:capture_mode"], c.callback ? "callback" : "driver");

        ASSERT_EQ(meta["captures"].size(), 1u);
        const json& capture = meta["captures"][0];
        EXPECT_EQ(capture["core:sample_start"], 0);
        // The start's 123456 microseconds must survive; a time cut to whole seconds or
        // milliseconds would fail.
        EXPECT_EQ(capture["core:datetime"], "2026-12-23T10:04:05.123456Z");
        if (c.ddcFactor != 0) {
            EXPECT_DOUBLE_EQ(capture["core:frequency"].get<double>(), 20e6);
        } else {
            EXPECT_FALSE(capture.contains("core:frequency"));
        }
        // A run without gaps still writes the list, as an empty array and not as null.
        EXPECT_EQ(meta["annotations"], json::array());
        EXPECT_EQ(directory.Names().count(c.metaName), 1u);
        // With the name checked above, this shows that the description is the only file there. No
        // data file is written by these tests, so anything else was left over from writing it.
        EXPECT_EQ(directory.Names().size(), 1u) << "a temporary file left behind";
    }
}

// Gap records count bytes while the annotations count samples per channel. Two raw channels of 16
// bits make a frame of 4 bytes, so byte 4000 is sample 1000 and 1200 bytes are 300 samples.
TEST(SigmfMetadata, AnnotatesEveryGapAtItsSampleInTheFile) {
    Directory directory;
    AcquireOptions options;
    options.channels = 2;
    options.ddcFactor = 0;
    options.fileName = directory.File("gaps.dat");
    // Frames of 4 bytes; records in output order, as the sink keeps them.
    const std::vector<SinkGap> gaps = {
        {SinkGap::Kind::kNotDelivered, 0, 2, 800},
        {SinkGap::Kind::kDropped, 4000, 3, 1200},
        {SinkGap::Kind::kOutOfOrder, 8000, 1, 400},
        {SinkGap::Kind::kNotDelivered, 8400, 1, 400},
    };
    // Taken by value: the member belongs to the temporary that Describe returns, and a reference
    // to it would dangle after this statement.
    const json annotations = Describe(options, gaps)["annotations"];
    // Must stop the test on a mismatch, as the loop runs over the annotations and uses the same
    // index in the four expected entries.
    ASSERT_EQ(annotations.size(), 4u);
    struct Expected {
        std::uint64_t start;
        const char* label;
        bool missing;  // vorn:missing_samples rather than core:sample_count
        std::uint64_t samples;
    };
    // The late block's 100 samples are in the file, at 2000 to 2099, so the next gap falls at 8400
    // / 4 = 2100. Missing samples take no room and do not move what follows. The label says block
    // or blocks by the count.
    const Expected expected[] = {
        {0, "2 blocks not delivered: 200 samples missing", true, 200},
        {1000, "3 blocks dropped (no room in the buffer): 300 samples missing", true, 300},
        {2000, "block out of order: 100 samples that belong earlier", false, 100},
        {2100, "1 block not delivered: 100 samples missing", true, 100},
    };
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        SCOPED_TRACE(i);
        const json& a = annotations[i];
        EXPECT_EQ(a["core:sample_start"], expected[i].start);
        EXPECT_EQ(a["core:label"], expected[i].label);
        EXPECT_EQ(a["core:generator"], "vorn-acquire");
        // A reader must learn that the file is not padded where samples are missing.
        EXPECT_EQ(a["core:comment"].get<std::string>().find("follow the ones before it directly") !=
                      std::string::npos,
                  expected[i].missing)
            << a["core:comment"];
        // Missing samples cover no stretch of the file, so their number goes into a field of its
        // own. Only the late block, which is there to be read, gets a core:sample_count.
        if (expected[i].missing) {
            EXPECT_EQ(a["vorn:missing_samples"], expected[i].samples);
            EXPECT_FALSE(a.contains("core:sample_count"));
        } else {
            EXPECT_EQ(a["core:sample_count"], expected[i].samples);
        }
    }
}

// A reader that knows capture segments places every sample written in order at its index in the
// acquisition: each gap opens a segment at the file's sample after it, whose core:global_index counts the
// samples missing before it.
TEST(SigmfMetadata, OpensACaptureSegmentWhereTheFileGoesOnAfterEachGap) {
    using Kind = SinkGap::Kind;
    // Ties a sample's index in the file to its index in the acquisition; both then run on together
    // until the next segment.
    struct Segment {
        std::uint64_t start;
        std::uint64_t globalIndex;
    };
    struct Case {
        const char* what;
        std::vector<SinkGap> gaps;  // frames of 4 bytes, in output order
        std::vector<Segment> captures;
        const char* datetime;  // the first capture's
    };
    // The global index is the file index plus all that is missing so far. For one gap after
    // another: 4000 / 4 = 1000 with 300 missing gives 1300, then 6000 / 4 = 1500 with 300 + 100
    // missing gives 1900. When blocks are missing at byte 0 there is no segment before them, so
    // the first one itself starts at 200.
    const Case cases[] = {
        {"no gap", {}, {{0, 0}}, "2026-12-23T10:04:05.123456Z"},
        {"blocks dropped",
         {{Kind::kDropped, 4000, 3, 1200}},
         {{0, 0}, {1000, 1300}},
         "2026-12-23T10:04:05.123456Z"},
        {"one gap after another",
         {{Kind::kDropped, 4000, 3, 1200}, {Kind::kNotDelivered, 6000, 1, 400}},
         {{0, 0}, {1000, 1300}, {1500, 1900}},
         "2026-12-23T10:04:05.123456Z"},
        // 200 samples at 10e6 per second: the file's first sample came 20 us after the start.
        {"the first blocks never came",
         {{Kind::kNotDelivered, 0, 2, 800}, {Kind::kDropped, 4000, 3, 1200}},
         {{0, 200}, {1000, 1500}},
         "2026-12-23T10:04:05.123476Z"},
        // The late block's samples belong somewhere in the gap before; the ones after it go on where the
        // stream stood before it.
        {"a block out of order",
         {{Kind::kNotDelivered, 4000, 1, 400}, {Kind::kOutOfOrder, 8000, 1, 400}},
         {{0, 0}, {1000, 1100}, {2100, 2100}},
         "2026-12-23T10:04:05.123456Z"},
        {"drops and missing numbers at one place are one segment",
         {{Kind::kDropped, 4000, 3, 1200}, {Kind::kNotDelivered, 4000, 1, 400}},
         {{0, 0}, {1000, 1400}},
         "2026-12-23T10:04:05.123456Z"},
        // Out of order, then as many samples missing right after it: the stream runs on from the segment
        // before, which needs no other.
        {"places that cancel out",
         {{Kind::kDropped, 4000, 3, 1200},
          {Kind::kOutOfOrder, 8000, 1, 400},
          {Kind::kNotDelivered, 8400, 1, 400}},
         {{0, 0}, {1000, 1300}},
         "2026-12-23T10:04:05.123456Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, as they all write the same file name.
        Directory directory;
        AcquireOptions options;
        options.channels = 2;
        options.ddcFactor = 0;
        options.fileName = directory.File("gaps.dat");
        const json captures = Describe(options, c.gaps)["captures"];
        // Stops on a different number of segments, since the loop below indexes both lists; the
        // dump shows what was written instead.
        ASSERT_EQ(captures.size(), c.captures.size()) << captures.dump(2);
        for (std::size_t i = 0; i < captures.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(captures[i]["core:sample_start"], c.captures[i].start);
            EXPECT_EQ(captures[i]["core:global_index"], c.captures[i].globalIndex);
            // Only the first segment carries a time; the later ones are placed by their global
            // index.
            EXPECT_EQ(captures[i].contains("core:datetime"), i == 0);
        }
        // The time is that of the first sample in the file, so it moves from .123456 to .123476
        // when the first 200 samples are missing.
        EXPECT_EQ(captures[0]["core:datetime"], c.datetime);
    }
}

// Every segment of a DDC recording says its frequency, and vorn-plot's reader takes the several
// segments.
TEST(SigmfMetadata, EveryCaptureSegmentOfADdcRunHasItsFrequencyAndIsReadBack) {
    // The channel count is left at its default, which the frame size below depends on: a change of
    // that default would change the expected index.
    Directory directory;
    AcquireOptions options;
    options.sampleRate = 100e6;
    options.ddcFactor = 8;
    options.ddcFreq = 20e6;
    options.fileName = directory.File("ddc.sigmf-data");
    RunMetadata metadata(options, vorn_acquire::PlanAcquisition(options));
    metadata.Begin(kStart);
    // Frames of 2 channels of I/Q: 8 bytes.
    metadata.Complete(
        {{SinkGap::Kind::kDropped, 8000, 2, 1600}, {SinkGap::Kind::kNotDelivered, 16000, 1, 800}}, "");
    // Path is used from here on, and it is empty when the description could not be written, so a
    // failure has to stop the test.
    ASSERT_EQ(metadata.Error(), "");
    const json captures = ReadJson(metadata.Path())["captures"];
    ASSERT_EQ(captures.size(), 3u);
    // The frequency is repeated in each segment although the run never retunes, so that a reader
    // need not look back to the first.
    for (const json& capture : captures) EXPECT_DOUBLE_EQ(capture["core:frequency"].get<double>(), 20e6);
    // 16000 / 8 = 2000 samples stand in the file before the second gap. With 1600 / 8 = 200 and
    // 800 / 8 = 100 missing, the third segment starts at 2300.
    EXPECT_EQ(captures[2]["core:global_index"], 2300);

    vorn_sigmf::SigmfRecording read;
    std::string error;
    ASSERT_TRUE(vorn_sigmf::ReadSigmfMetadata(metadata.Path(), read, error)) << error;
    // The reader reports the first segment's time; the two segments without one must not clear it.
    EXPECT_EQ(read.started, "2026-12-23T10:04:05.123456Z");
    EXPECT_DOUBLE_EQ(read.ddcFrequency, 20e6);
}

// The description exists from Begin on, so a run that never reaches Complete still leaves one
// behind. Complete writes to the same path.
TEST(SigmfMetadata, FirstWrittenAtTheStartThenReplacedWithTheDigest) {
    Directory directory;
    AcquireOptions options;
    options.fileName = directory.File("run.dat");
    RunMetadata metadata(options, vorn_acquire::PlanAcquisition(options));
    metadata.Begin(kStart);
    // Has to be read before Complete, which replaces the file.
    const json first = ReadJson(directory.File("run.sigmf-meta"));
    EXPECT_FALSE(first["global"].contains("core:sha512"));
    // As long as a SHA-512 digest in hexadecimal: 512 bits at 4 bits a digit are 128 digits.
    const std::string digest(128, 'a');
    metadata.Complete({{SinkGap::Kind::kDropped, 40, 1, 40}}, digest);
    const json last = ReadJson(directory.File("run.sigmf-meta"));
    EXPECT_EQ(last["global"]["core:sha512"], digest);
    EXPECT_EQ(last["annotations"].size(), 1u);
    // The gap lies after the start of the file, so the first segment must come through the rewrite
    // unchanged.
    EXPECT_EQ(last["captures"][0], first["captures"][0]);
    EXPECT_EQ(last["captures"].size(), 2u) << "one more after the gap";
    EXPECT_EQ(metadata.Error(), "");
}

// CheckNoConflict reports a problem through its return value and message before a run, while Begin
// returns nothing and keeps the failure for Error.
TEST(SigmfMetadata, FailuresAreKeptAndADataFileIsNeverReplaced) {
    Directory directory;
    AcquireOptions options;
    // The subdirectory is never created, so the temporary file that the description is first
    // written to cannot be made.
    options.fileName = directory.File("missing-directory/run.dat");
    RunMetadata unwritable(options, vorn_acquire::PlanAcquisition(options));
    // Found before the run; a run that went on regardless keeps the failure.
    std::string error;
    EXPECT_FALSE(unwritable.CheckNoConflict(error));
    EXPECT_NE(error.find("the metadata cannot be written: cannot create a temporary file beside " +
                         directory.File("missing-directory/run.sigmf-meta")),
              std::string::npos)
        << error;
    // Called in spite of the failed check: it must not throw, and the failure must name the file
    // concerned.
    unwritable.Begin(kStart);
    EXPECT_NE(unwritable.Error().find("beside " + directory.File("missing-directory/run.sigmf-meta")),
              std::string::npos)
        << unwritable.Error();
    // An empty path tells the caller that there is no description to point to.
    EXPECT_EQ(unwritable.Path(), "");

    // Taking off the last extension and adding .sigmf-meta gives back the same name, so the
    // description would overwrite the samples.
    options.fileName = directory.File("data.sigmf-meta");
    EXPECT_FALSE(RunMetadata(options, vorn_acquire::PlanAcquisition(options)).CheckNoConflict(error));
    EXPECT_NE(error.find("would replace the data file"), std::string::npos) << error;
#ifndef _WIN32
    // A name in GBK cannot go into the description's UTF-8 (on Windows the ANSI code page converts to
    // it); a conforming pair does not name its data.
    options.fileName = directory.File("\xB2\xE2.dat");
    EXPECT_FALSE(RunMetadata(options, vorn_acquire::PlanAcquisition(options)).CheckNoConflict(error));
    EXPECT_NE(error.find("not UTF-8"), std::string::npos) << error;
    options.fileName = directory.File("\xB2\xE2.sigmf-data");
    EXPECT_TRUE(RunMetadata(options, vorn_acquire::PlanAcquisition(options)).CheckNoConflict(error));
#endif
    // With no description to write there is nothing to collide, so the name refused above is now
    // accepted.
    options.writeMetadata = false;
    options.fileName = directory.File("data.sigmf-meta");
    EXPECT_TRUE(RunMetadata(options, vorn_acquire::PlanAcquisition(options)).CheckNoConflict(error));
}

TEST(SigmfMetadata, NamedAfterTheDataFileLessItsLastExtension) {
    // Only the last extension goes: run.1.dat keeps its .1. A dot in a directory's name is no
    // extension, and neither is the one that starts .hidden. A name ending in .sigmf-data.dat
    // loses both parts, so the description is named alike with or without the driver's suffix.
    const std::pair<const char*, const char*> cases[] = {
        {"run.1.dat", "run.1.sigmf-meta"},           {"runs.d/run", "runs.d/run.sigmf-meta"},
        {"/tmp/a.b/c.dat", "/tmp/a.b/c.sigmf-meta"}, {"x.sigmf-data", "x.sigmf-meta"},
        {"x.sigmf-data.dat", "x.sigmf-meta"},  // the driver's suffix on a .sigmf-data name
        {".hidden", ".hidden.sigmf-meta"},
    };
    for (const auto& [data, meta] : cases) EXPECT_EQ(vorn_sigmf::SigmfMetadataPath(data), meta) << data;
}

}  // namespace

// What vorn-acquire writes reads back as it was, the data file found beside the description.
TEST(SigmfMetadata, ReadsBackWhatItWrites) {
    // The driver mode is chosen with three channels and a .sigmf-data name, so that both the count
    // kept at 3 and the added .dat are put to the test.
    Directory directory;
    AcquireOptions options;
    options.sampleRate = 100e6;
    options.channels = 3;
    options.ddcFactor = 8;
    options.ddcFreq = 20e6;
    options.useCallback = false;
    // Set away from internal, so that the reader must tell the two sources apart: the clock, left
    // at its default, reads back as internal.
    options.triggerSource = 1;
    options.lengthSeconds = 2;
    options.fileName = directory.File("x.sigmf-data");
    RunMetadata metadata(options, vorn_acquire::PlanAcquisition(options));
    metadata.Begin(kStart);
    // No gaps, but a digest, which the reader accepts only with exactly 128 hexadecimal digits.
    metadata.Complete({}, std::string(128, 'f'));
    ASSERT_EQ(metadata.Error(), "");

    vorn_sigmf::SigmfRecording read;
    std::string error;
    ASSERT_TRUE(vorn_sigmf::ReadSigmfMetadata(metadata.Path(), read, error)) << error;
    // Worked out from the ci16_le datatype, which stands for complex samples.
    EXPECT_TRUE(read.ddc);
    EXPECT_EQ(read.channels, 3);
    EXPECT_EQ(read.requestedChannels, 3);
    // The rate in the file, 100e6 / 8, as against the converter's rate on the next line.
    EXPECT_DOUBLE_EQ(read.frameRate, 12.5e6);
    EXPECT_DOUBLE_EQ(read.adcSampleRate, 100e6);
    EXPECT_EQ(read.decimation, 8);
    EXPECT_DOUBLE_EQ(read.ddcFrequency, 20e6);
    EXPECT_EQ(read.clockSource, "internal");
    EXPECT_EQ(read.triggerSource, "external");
    EXPECT_EQ(read.captureLengthSeconds, 2);
    EXPECT_TRUE(read.recordedByDriver);
    EXPECT_EQ(read.started, "2026-12-23T10:04:05.123456Z");
    EXPECT_EQ(read.sha512, std::string(128, 'f'));
    // The driver added ".dat": core:dataset names that file, and the reader finds it.
    EXPECT_EQ(read.dataFile, directory.File("x.sigmf-data.dat"));
}

// Another recorder's description: only SigMF's required fields, a conforming pair.
TEST(SigmfMetadata, ReadsAPlainSigmfDescription) {
    Directory directory;
    const std::string meta = directory.File("plain.sigmf-meta");
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before it is read.
    std::ofstream(meta) << R"({"global": {"core:datatype": "ci16_le", "core:version": "1.2.5"},
                               "captures": [], "annotations": []})";
    vorn_sigmf::SigmfRecording read;
    std::string error;
    ASSERT_TRUE(vorn_sigmf::ReadSigmfMetadata(meta, read, error)) << error;
    EXPECT_TRUE(read.ddc);
    // A description without core:num_channels is read as having one channel.
    EXPECT_EQ(read.channels, 1);
    // Zero stands for a rate that the description does not give; whoever divides by it has to
    // check first.
    EXPECT_EQ(read.frameRate, 0.0);
    EXPECT_EQ(read.decimation, 0) << "not known";
    // Without core:dataset the data file is taken from the description's own name, with
    // .sigmf-data in place of .sigmf-meta.
    EXPECT_EQ(read.dataFile, directory.File("plain.sigmf-data"));
}

// Outside input: each fault is refused with what is wrong, never read as a layout.
TEST(SigmfMetadata, RefusesMalformedAndContradictoryDescriptions) {
    // A description of raw data, 2 channels at 10 MHz: fields put in at the end of global, its lists,
    // and members after them.
    const auto with = [](const std::string& global,
                         const std::string& captures = R"([{"core:sample_start": 0}])",
                         const std::string& annotations = "[]", const std::string& rest = "") {
        // The extra fields come after the valid ones on purpose. When a key occurs twice the
        // parser keeps the last value, so a case can override core:datatype or core:version
        // without a text of its own.
        return R"({"global": {"core:datatype": "ri16_le", "core:version": "1.2.0", "core:sample_rate": 10e6,
                   "core:num_channels": 2)" +
               (global.empty() ? "" : ", " + global) + R"(}, "captures": )" + captures +
               R"(, "annotations": )" + annotations + rest + "}";
    };
    // Each text is paired with a part of the message it must give. The huge channel count is 2^64
    // - 1, which must not wrap to -1 or be cut to fit. The contradictions rest on the 10e6 rate
    // above: raw data must have the converter's rate, so 20e6 is refused, and 100e6 / 8 is 12.5e6,
    // not 10e6. A dataset name with a separator, a NUL or just two dots is refused, so that a
    // description cannot point outside its own directory.
    const std::pair<std::string, std::string> cases[] = {
        {"", "not JSON: parse error at line 1, column 1"},
        {"{\"global\": {", "not JSON"},
        {"{\"global\": {\"core:hw\": \"\xff\"}}", "not JSON"},  // not UTF-8
        {"[1, 2]", "not a SigMF description: its JSON is an array, not an object"},
        {R"({"global": {}, "captures": []})", "annotations is missing or not an array"},
        {R"({"global": [], "captures": [], "annotations": []})", "global is missing or not an object"},
        {with("", "[]", "[]", R"(, "extra": 1)"), "top-level member \"extra\""},
        {R"({"global": {"core:version": "1.2.0"}, "captures": [], "annotations": []})",
         "global core:datatype is missing"},
        {with(R"("core:datatype": "cf32_le")"), "only 16-bit little-endian samples are read"},
        {R"({"global": {"core:datatype": "ri16_le"}, "captures": [], "annotations": []})",
         "global core:version is missing"},
        {with(R"("core:version": "2.0.0")"), "not SigMF 1.x"},
        {with(R"("core:sample_rate": -5)"), "global core:sample_rate must be a positive number, not -5"},
        {with(R"("core:sample_rate": "10M")"),
         "global core:sample_rate must be a positive number, not \"10M\""},
        {with(R"("core:sample_rate": 1e999)"), "not JSON: number overflow"},
        {with(R"("core:num_channels": 0)"), "core:num_channels must be a whole number from 1"},
        {with(R"("core:num_channels": 2.5)"), "core:num_channels must be a whole number"},
        {with(R"("core:num_channels": 18446744073709551615)"), "core:num_channels must be a whole number"},
        {with(R"("core:num_channels": [[[]]])"),
         "core:num_channels must be a whole number from 1 to "
         "2147483647, not an array"},
        {with(R"("core:dataset": "../../etc/passwd")"), "core:dataset must be the bare name of a file"},
        {with(R"("core:dataset": "sub\\x.dat")"), "core:dataset must be the bare name of a file"},
        {with(R"("core:dataset": "x\u0000.dat")"), "core:dataset must be the bare name of a file"},
        {with(R"("core:dataset": "..")"), "core:dataset must be the bare name of a file"},
        {with(R"("core:sha512": "abc")"), "core:sha512 must be 128 hexadecimal digits"},
        {with(R"("core:extensions": [{"name": "vorn"}])"), "core:extensions[0] must be an object of exactly"},
        {with(R"("vorn:decimation": 8)"), "ri16_le contradicts vorn:decimation 8"},
        {with(R"("core:datatype": "ci16_le", "vorn:decimation": 0)"),
         "ci16_le contradicts vorn:decimation 0"},
        {with(R"("vorn:adc_sample_rate": 20e6)"),
         "core:sample_rate 10000000 contradicts vorn:adc_sample_rate"},
        {with(R"("core:datatype": "ci16_le", "vorn:adc_sample_rate": 100e6, "vorn:decimation": 8)"),
         "contradicts vorn:adc_sample_rate 100000000 / vorn:decimation 8"},
        {with(R"("vorn:capture_mode": "file")"), "vorn:capture_mode must be \"callback\" or \"driver\""},
        {R"({"global": {"core:datatype": "ri16_le", "core:version": "1.2.0"}, "captures": [{}],
             "annotations": []})",
         "captures[0] core:sample_start is missing"},
        {with("", "[]", R"([{"core:sample_start": 9}, {"core:sample_start": 3}])"),
         "annotations are not sorted by core:sample_start"},
        {with("", R"([{"core:sample_start": 0, "core:frequency": "x"}])"),
         "captures[0] core:frequency must be a number"},
        {with("", "[7]"), "captures[0] must be an object, not 7"},
        {with("", R"([{"core:sample_start": 0}, {"core:sample_start": 5, "core:global_index": -1}])"),
         "captures[1] core:global_index must be a whole number from 0"},
        {with("", R"([{"core:sample_start": 0}, {"core:sample_start": 5, "core:global_index": 9.5}])"),
         "captures[1] core:global_index must be a whole number"},
        {with("", R"([{"core:sample_start": 0}, {"core:sample_start": 5, "core:frequency": []}])"),
         "captures[1] core:frequency must be a number"},
        {with("", R"([{"core:sample_start": 0}, {"core:sample_start": 5, "core:datetime": 3}])"),
         "captures[1] core:datetime must be a string"},
    };
    vorn_sigmf::SigmfRecording read;
    std::string error;
    // The base text must be accepted first. Otherwise the cases built from it could be refused for
    // a fault they share, and would prove nothing about their own.
    ASSERT_TRUE(vorn_sigmf::ParseSigmfMetadata(with(""), read, error)) << error << "\n" << with("");
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(text);
        // Cleared so that a refusal which sets no message cannot pass on the text of the case
        // before.
        error.clear();
        EXPECT_FALSE(vorn_sigmf::ParseSigmfMetadata(text, read, error));
        // Looks for a part only, so the wording around it may change, but a refusal for some other
        // reason fails.
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

// Nesting far deeper than any description, where a field and where a whole document is expected.
TEST(SigmfMetadata, RefusesDeeplyNestedInputWithoutRunningOutOfStack) {
    // The brackets balance, so the text is well-formed JSON and only its depth can be the reason
    // to refuse it. A parser or check that called itself once per level would need 200000 stack
    // frames.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The second text hides the nesting in a field of an otherwise valid description, so a limit
    // applied just to the outermost value would miss it.
    const std::string texts[] = {
        deep,
        R"({"global": {"core:datatype": "ri16_le", "core:version": "1.2.0", "core:hw": )" + deep +
            R"(}, "captures": [], "annotations": []})",
    };
    for (const std::string& text : texts) {
        vorn_sigmf::SigmfRecording read;
        std::string error;
        EXPECT_FALSE(vorn_sigmf::ParseSigmfMetadata(text, read, error));
        // The message must name the limit: a refusal because the document is an array, not an
        // object, would mean that all of it had been taken in first.
        EXPECT_NE(error.find("nested deeper than 32 levels"), std::string::npos) << error;
    }
}
