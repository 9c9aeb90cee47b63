// SPDX-License-Identifier: Apache-2.0
#include "AcquisitionPlan.h"

#include <gtest/gtest.h>

namespace {

using vorn_acquire::AcquireOptions;
using vorn_acquire::AcquisitionPlan;
using vorn_acquire::DriverRecordingPath;
using vorn_acquire::PlanAcquisition;

// One row of the rate table: five settings, then the two figures the plan must derive from them.
// The rate is a double because a decimated rate need not be whole, as 4e6 / 3 shows; the size is a
// whole number of bytes.
struct RateCase {
    double sampleRate;
    int channels;
    int ddcFactor;
    bool callback;
    int lengthSeconds;
    double bytesPerSecond;
    std::uint64_t expectedBytes;
};

TEST(AcquisitionPlan, ExpectedRateAndSize) {
    // Without DDC the rate is sampleRate x channels x 2, so 250e6 x 4 x 2 = 2e9 bytes/s and two
    // seconds make 4000000000. With DDC it is sampleRate / ddcFactor x channels x 4. The two rows
    // with factor 3 fix the rounding from both sides: 333333.33 output samples become 333333 (x 4
    // = 1333332), while 666666.67 become 666667 (x 4 = 2666668), which truncation would miss.
    const RateCase cases[] = {
        {10e6, 2, 0, true, 1, 40e6, 40000000},    // raw: 2 bytes per sample
        {10e6, 2, 0, false, 1, 40e6, 40000000},   // the same in either capture mode
        {10e6, 2, 4, true, 1, 20e6, 20000000},    // DDC: 4 bytes of I/Q per output sample
        {250e6, 4, 0, true, 2, 2e9, 4000000000},  // beyond 32 bits
        {10e6, 3, 0, true, 1, 80e6, 80000000},    // streaming widens three channels to four
        {10e6, 3, 0, false, 1, 60e6, 60000000},
        {1e6, 1, 0, true, 0, 2e6, 0},            // no capture size: nothing to wait for
        {1e6, 1, 3, true, 1, 4e6 / 3, 1333332},  // the nearest whole number of output samples
        {2e6, 1, 3, true, 1, 8e6 / 3, 2666668},
    };
    for (const RateCase& c : cases) {
        AcquireOptions options;
        options.sampleRate = c.sampleRate;
        options.channels = c.channels;
        options.ddcFactor = c.ddcFactor;
        options.useCallback = c.callback;
        options.lengthSeconds = c.lengthSeconds;
        const AcquisitionPlan plan = PlanAcquisition(options);
        // The rate is compared with a tolerance of a few units in the last place, since thirds
        // have no exact double; the byte count must match exactly.
        EXPECT_DOUBLE_EQ(plan.bytesPerSecond, c.bytesPerSecond) << c.sampleRate << " " << c.channels;
        EXPECT_EQ(plan.expectedBytes, c.expectedBytes) << c.sampleRate << " " << c.channels;
    }
}

TEST(AcquisitionPlan, RingSizeFollowsTheRateAndTheMachine) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    struct Case {
        double sampleRate;  // raw, four channels: 8 bytes a sample
        // 0 stands for a run without a capture size, so the whole-capture limit applies just to
        // the last row.
        int lengthSeconds;
        double bufferSeconds;
        // When not 0 this wins over bufferSeconds: the 100 MiB row also has 1.0 second, which
        // alone would give 954 MiB.
        std::uint64_t bufferBytes;
        std::uint64_t physicalMemory;
        std::uint64_t ring;
        const char* what;
    };
    // Sizes round up to whole 2 MiB: 1e9 bytes are 953.7 MiB and become 954, and 2.5e9 bytes are
    // 2384.2 MiB and become 2386. The lower bound shows at 1e6 samples/s, where a second is just
    // 8e6 bytes and the ring is still 24 MiB.
    const Case cases[] = {
        {125e6, 0, 1.0, 0, 64 * GiB, 954 * MiB, "a second at 1e9 bytes/s, in whole 2 MiB"},
        {125e6, 0, 2.5, 0, 64 * GiB, 2386 * MiB, "seconds asked for"},
        {500e6, 0, 1.0, 0, 24 * GiB, 1536 * MiB, "capped at a sixteenth of the memory"},
        {500e6, 0, 1.0, 0, 0, GiB, "1 GiB when the memory is unknown"},
        {125e6, 0, 1.0, 100 * MiB, 64 * GiB, 100 * MiB, "a size asked for"},
        {125e6, 0, 1.0, 64 * GiB, 8 * GiB, 512 * MiB, "a size asked for is capped too"},
        {1e6, 0, 1.0, 0, 64 * GiB, 24 * MiB, "at least two of the largest blocks"},
        {125e6, 1, 4.0, 0, 64 * GiB, 954 * MiB, "no more than the whole capture"},
    };
    for (const Case& c : cases) {
        AcquireOptions options;
        options.sampleRate = c.sampleRate;
        options.channels = 4;
        options.lengthSeconds = c.lengthSeconds;
        options.bufferSeconds = c.bufferSeconds;
        options.bufferBytes = c.bufferBytes;
        // The memory size is passed in, so the expected rings don't depend on the machine that
        // runs the test.
        EXPECT_EQ(vorn_acquire::RingCapacity(options, PlanAcquisition(options), c.physicalMemory), c.ring)
            << c.what;
    }
}

// The notice a changed --buffer gets; at 1e9 bytes/s (raw, four channels at 125e6 samples/s), until stopped.
TEST(AcquisitionPlan, ARingOfAnotherSizeThanAskedIsNoted) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    struct Case {
        const char* buffer;  // as given; nullptr: not given
        double bufferSeconds;
        std::uint64_t bufferBytes;
        bool callback;
        std::uint64_t physicalMemory;
        const char* notice;
    };
    // The notices count in decimal units although the suffixes are binary: 100G is 100 x 2^30
    // bytes, printed as 107.4 GB, and a sixteenth of 24 GiB is 1536 MiB, printed as 1.6 GB.
    // Rounding up to 2 MiB earns no notice, so 1.5 seconds stay silent.
    const Case cases[] = {
        {"100G", 1.0, 100 * GiB, true, 24 * GiB,
         "note: --buffer 100G asks for 107.4 GB; the ring is 1.6 GB, a sixteenth of the machine's memory"},
        {"5", 5.0, 0, true, 24 * GiB,
         "note: --buffer 5 asks for 5.0 GB; the ring is 1.6 GB, a sixteenth of the machine's memory"},
        {"2G", 1.0, 2 * GiB, true, 0,
         "note: --buffer 2G asks for 2.1 GB; the ring is 1.1 GB, the most without knowing the machine's "
         "memory"},
        {"1K", 1.0, 1024, true, 24 * GiB,
         "note: --buffer 1K asks for 1.0 kB; the ring is 25.2 MB, two of the largest blocks the plug-in asks "
         "for"},
        {"1.5", 1.5, 0, true, 24 * GiB, ""},            // as asked, in whole 2 MiB
        {nullptr, 1.0, 0, true, 8 * GiB, ""},           // the default, capped: not asked for, nothing to say
        {"100G", 1.0, 100 * GiB, false, 24 * GiB, ""},  // no ring without a callback
    };
    for (const Case& c : cases) {
        AcquireOptions options;
        options.sampleRate = 125e6;
        options.channels = 4;
        options.lengthSeconds = 0;
        options.useCallback = c.callback;
        options.bufferSeconds = c.bufferSeconds;
        options.bufferBytes = c.bufferBytes;
        // The notice depends on this entry, not on the sizes alone: it quotes the text as typed,
        // and without the entry a capped default passes silently.
        if (c.buffer != nullptr) options.given["--buffer"] = c.buffer;
        EXPECT_EQ(vorn_acquire::RingSizeNotice(options, PlanAcquisition(options), c.physicalMemory), c.notice)
            << (c.buffer != nullptr ? c.buffer : "(default)");
    }
}

TEST(AcquisitionPlan, DataFileDependsOnCaptureMode) {
    AcquireOptions options;
    options.fileName = "runs/a.dat";
    EXPECT_EQ(PlanAcquisition(options).dataFile, "runs/a.dat");
    options.useCallback = false;
    EXPECT_EQ(PlanAcquisition(options).dataFile, "runs/a.dat");
    // A name that already ends in ".dat" can't tell the modes apart, because the ending is removed
    // and appended again; this one shows the driver's added ending.
    options.fileName = "capture";
    EXPECT_EQ(PlanAcquisition(options).dataFile, "capture.dat");
}

TEST(AcquisitionPlan, DriverRecordingPathRemovesEveryDat) {
    EXPECT_EQ(DriverRecordingPath("run1.dat"), "run1.dat");
    EXPECT_EQ(DriverRecordingPath("a.dat.dat"), "a.dat");
    // Removal repeats until no ".dat" is left: taking out the first leaves "x.dat", which is
    // shortened again to "x" before the ending is added.
    EXPECT_EQ(DriverRecordingPath("x..datdat"), "x.dat");
    // The match may lie inside a longer ending: "a.data" loses ".dat" and keeps its last letter.
    EXPECT_EQ(DriverRecordingPath("a.data"), "aa.dat");
    EXPECT_EQ(DriverRecordingPath("RUN.DAT"), "RUN.DAT.dat");
    // Directory names are changed as well, so the recording lands in another directory than the
    // one named.
    EXPECT_EQ(DriverRecordingPath("dir.dat/file"), "dir/file.dat");
}

}  // namespace
