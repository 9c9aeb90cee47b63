// SPDX-License-Identifier: Apache-2.0
// The run's verdict from its report alone: what counts as a problem, which one is named when several
// are, and when the card's rate is judged. The end-to-end runs leave the rate to the machine; this is
// where the rule itself is checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunSummary.h"

namespace {

using vorn_acquire::FindProblem;
using vorn_acquire::RunReport;
using vorn_acquire::StopReason;

// One complete second of a card at 10 MB/s, written in full.
RunReport CompleteRun() {
    RunReport report;
    report.reason = StopReason::kCaptureComplete;
    report.file = "run.dat";
    report.expectedBytesPerSecond = 10e6;
    report.expectedBytes = 10000000;
    report.fileBytes = 10000000;
    report.seconds = 1.0;
    report.deliverySeconds = 1.0;
    return report;
}

TEST(RunSummary, FindProblemNamesTheFirstProblemInOrder) {
    struct Case {
        const char* label;
        void (*change)(RunReport&);
        std::string problem;  // empty: none; otherwise a part of the text
    };
    const std::vector<Case> cases = {
        {"complete", [](RunReport&) {}, ""},
        {"reader gone first",
         [](RunReport& r) {
             r.readerGone = true;
             r.writeFailed = true;
             r.droppedBlocks = 2;
         },
         "the reader of run.dat went away"},
        {"write failure before drops",
         [](RunReport& r) {
             r.writeFailed = true;
             r.writeError = "No space left on device";
             r.droppedBlocks = 2;
         },
         "cut short after 10000000 bytes (No space left on device)"},
        {"drops before gaps",
         [](RunReport& r) {
             r.droppedBlocks = 2;
             r.gaps = 1;
         },
         "the tool dropped 2 blocks"},
        {"blocks the card lost, with the rates",
         [](RunReport& r) {
             r.gaps = 1;
             r.missingBlocks = 80;
             r.fileBytes = 6000000;
             r.deliverySeconds = 2.0;
         },
         "the card lost 80 blocks at 1 place (the tool did not take them in time: the host fell behind the "
         "card); 3.0 MB/s reached run.dat, the card's settings imply 10.0 MB/s"},
        {"lost and dropped both named",
         [](RunReport& r) {
             r.gaps = 2;
             r.missingBlocks = 5;
             r.droppedBlocks = 3;
             r.droppedBytes = 3000;
             r.metadataFile = "run.sigmf-meta";
         },
         "the card lost 5 blocks at 2 places (the tool did not take them in time: the host fell behind the "
         "card), and the tool dropped 3 blocks, 3.0 kB (its buffer was full: run.dat took the data more "
         "slowly than the card gave them); 10.0 MB/s reached run.dat, the card's settings imply 10.0 MB/s; "
         "the gaps are marked in run.sigmf-meta"},
        {"gaps of blocks out of order only", [](RunReport& r) { r.gaps = 3; }, "3 gaps"},
        {"nothing arrived",
         [](RunReport& r) {
             r.reason = StopReason::kDataStopped;
             r.fileBytes = 0;
         },
         "no data arrived"},
        {"the driver's file stopped growing",
         [](RunReport& r) {
             r.reason = StopReason::kDataStopped;
             r.callbackMode = false;
             r.fileBytes = 4000;
         },
         "stopped growing at 4000 of 10000000 bytes"},
        {"short file", [](RunReport& r) { r.fileBytes = 9999996; },
         "run.dat holds 9999996 bytes, expected 10000000"},
        {"a short file is named before the rate",
         [](RunReport& r) {
             r.fileBytes = 5000000;
             r.deliverySeconds = 2.0;
         },
         "holds 5000000 bytes"},
        {"the driver's complete file claims no rate",
         [](RunReport& r) {
             r.callbackMode = false;
             r.deliverySeconds = 5.0;
         },
         ""},
        {"the driver's short file is short",
         [](RunReport& r) {
             r.callbackMode = false;
             r.fileBytes = 9999990;
             r.deliverySeconds = 5.0;
         },
         "holds 9999990 bytes"},
        {"the driver's file of a run until stopped is judged by its rate",
         [](RunReport& r) {
             r.callbackMode = false;
             r.reason = StopReason::kInterrupted;
             r.expectedBytes = 0;
             r.deliverySeconds = 5.0;
         },
         "slower than real time"},
        {"an interrupted run is not short",
         [](RunReport& r) {
             r.reason = StopReason::kInterrupted;
             r.fileBytes = 4000000;
             r.deliverySeconds = 0.4;
         },
         ""},
    };
    for (const Case& c : cases) {
        RunReport report = CompleteRun();
        c.change(report);
        const std::string problem = FindProblem(report);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "") << c.label;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.label << ": " << problem;
        }
    }
}

TEST(RunSummary, TheCardIsSlowBelowThreeQuartersOfItsRateOverASecondOfItsOwnTime) {
    struct Case {
        double deliverySeconds;
        double heldBackSeconds;
        bool slow;
    };
    // 10 MB in every case, expected at 10 MB/s.
    const std::vector<Case> cases = {
        {1.0, 0.0, false}, {1.33, 0.0, false},  // 75.2 %
        {1.34, 0.0, true},                      // 74.6 %
        {3.0, 0.0, true},  {3.0, 2.0, false},   // the tool held the card back for two of the three seconds
        {3.0, 1.5, true},
    };
    for (const Case& c : cases) {
        RunReport report = CompleteRun();
        report.deliverySeconds = c.deliverySeconds;
        report.heldBackSeconds = c.heldBackSeconds;
        const std::string problem = FindProblem(report);
        EXPECT_EQ(problem.find("slower than real time") != std::string::npos, c.slow)
            << c.deliverySeconds << " s, " << c.heldBackSeconds << " s held back: " << problem;
    }

    // Under a second of the card's own time says too little to judge, however slow.
    RunReport brief = CompleteRun();
    brief.reason = StopReason::kInterrupted;
    brief.fileBytes = 1000;
    brief.deliverySeconds = 0.9;
    EXPECT_EQ(FindProblem(brief), "");

    RunReport slow = CompleteRun();
    slow.deliverySeconds = 2.0;
    EXPECT_EQ(FindProblem(slow),
              "the card delivered 5.0 MB/s, 50% of the 10.0 MB/s its settings imply: slower than real time");
}

// The ring's line gives its size and how long it holds at the expected rate, readable also for a card
// that runs at a few samples a second.
TEST(RunSummary, TheBufferLineSaysHowLongTheRingHolds) {
    const struct {
        double bytesPerSecond;
        const char* line;
    } cases[] = {
        {10e6, "  buffer:   25.2 MB, 2.52 s at the expected rate\n"},
        {6.0, "  buffer:   25.2 MB, 1165:05:04 at the expected rate\n"},  // --sample-rate 1.5, 2 channels
    };
    for (const auto& c : cases) {
        RunReport report = CompleteRun();
        report.callbackMode = true;
        report.bufferBytes = 25165824;
        report.expectedBytesPerSecond = c.bytesPerSecond;
        const std::string summary = vorn_acquire::FormatSummary(report);
        EXPECT_NE(summary.find(c.line), std::string::npos) << summary;
    }
}

}  // namespace
