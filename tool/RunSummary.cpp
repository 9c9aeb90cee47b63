// SPDX-License-Identifier: Apache-2.0
#include "RunSummary.h"

#include <sstream>

#include "ByteFormat.h"

namespace vorn_acquire {
namespace {

// A run shorter than this says little about the card's rate.
constexpr double kShortestJudgedRunSeconds = 1.0;
// A card delivering less than this share of the rate its settings imply is slower than real time.
constexpr double kSlowCardShare = 0.75;

// Averages over the whole time from Start to Stop, start-up included, and serves the summary only;
// FindProblem judges the card over a shorter time. A run of zero seconds gives 0 instead of a
// division by zero.
double AchievedRate(const RunReport& report) {
    return report.seconds > 0.0 ? static_cast<double>(report.fileBytes) / report.seconds : 0.0;
}

}  // namespace

const char* Describe(StopReason reason) {
    switch (reason) {
        case StopReason::kCaptureComplete:
            return "capture size reached";
        case StopReason::kDurationElapsed:
            return "duration elapsed";
        case StopReason::kInterrupted:
            return "interrupted";
        case StopReason::kDataStopped:
            return "data stopped arriving";
        case StopReason::kOutputFailed:
            return "writing failed";
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new reason is left out above.
    return "";
}

// Optional lines appear only when their field is set, so an absent earlier file or description
// leaves no empty label. The block, drop and buffer figures are counted in callback mode only;
// otherwise one line says that the driver recorded.
std::string FormatSummary(const RunReport& report) {
    const double rate = AchievedRate(report);
    std::ostringstream out;
    out << "Run summary (" << Describe(report.reason) << ")\n";
    out << "  file:     " << report.file << ", " << report.fileBytes << " bytes";
    if (report.expectedBytes > 0) out << " of " << report.expectedBytes << " expected";
    out << "\n";
    if (!report.earlierFile.empty()) out << "  earlier:  " << report.earlierFile << "\n";
    out << "  channels: " << report.channels;
    if (report.channelsAsked != report.channels) {
        out << " (" << report.channelsAsked << " asked; the plug-in streams " << report.channels << ")";
    }
    out << "\n";
    if (!report.metadataFile.empty()) out << "  metadata: " << report.metadataFile << "\n";
    out << "  time:     " << report.seconds << " s\n";
    out << "  rate:     " << vorn_cli::FormatBytes(rate) << "/s achieved, "
        << vorn_cli::FormatBytes(report.expectedBytesPerSecond) << "/s expected\n";
    if (report.callbackMode) {
        out << "  blocks:   " << report.blocks << ", gaps " << report.gaps << " (" << report.missingBlocks
            << " missing)\n";
        out << "  dropped:  " << report.droppedBlocks << " blocks, " << report.droppedBytes << " bytes\n";
        out << "  buffer:   " << vorn_cli::FormatBytes(static_cast<double>(report.bufferBytes));
        // The buffer is also given as time, which is how long the output may stall before the ring
        // fills: 1 GB at 500 MB/s is 2 s. Without an expected rate there is nothing to divide by.
        if (report.expectedBytesPerSecond > 0.0)
            out << ", " << static_cast<double>(report.bufferBytes) / report.expectedBytesPerSecond
                << " s at the expected rate";
        out << "\n";
    } else {
        out << "  blocks:   recorded by the driver\n";
    }
    return out.str();
}

// Returns the first problem that matches, so the order matters: causes come before their effects.
// A reader that left or a failed write also leaves a short file, and lost blocks can lower the
// rate; tested later, they would be reported as something else.
std::string FindProblem(const RunReport& report) {
    if (report.readerGone) {
        return "the reader of " + report.file + " went away after " + std::to_string(report.fileBytes) +
               " bytes";
    }
    if (report.writeFailed) {
        return "writing " + report.file + " failed: the file is cut short after " +
               std::to_string(report.fileBytes) + " bytes" +
               (report.writeError.empty() ? "" : " (" + report.writeError + ")");
    }
    if (report.droppedBlocks > 0) return std::to_string(report.droppedBlocks) + " blocks were dropped";
    if (report.gaps > 0) return "the block numbers have " + std::to_string(report.gaps) + " gaps";
    if (report.reason == StopReason::kDataStopped) {
        if (report.fileBytes == 0) return "no data arrived";
        if (!report.callbackMode) {
            return "the driver's file stopped growing at " + std::to_string(report.fileBytes) + " of " +
                   std::to_string(report.expectedBytes) +
                   " bytes; the driver's end line above says why (blocks it lost or a failed write)";
        }
        return "data stopped arriving before the capture was complete";
    }
    // Only a run that ended by reaching its capture size is held to that size; one stopped by time
    // or by the user may rightly be shorter.
    if (report.reason == StopReason::kCaptureComplete && report.fileBytes != report.expectedBytes) {
        return report.file + " holds " + std::to_string(report.fileBytes) + " bytes, expected " +
               std::to_string(report.expectedBytes);
    }
    // Judged from the return of Start: a card that takes a while to start is not slower than real
    // time for that, nor a card that the tool held back while its buffer was full.
    const double cardSeconds = report.deliverySeconds - report.heldBackSeconds;
    // May divide by zero when the card had no time of its own; in floating point that does not
    // trap, and the time test below discards the result. Example: 560 MB in 10 s, 2 s of them held
    // back, is 70 MB/s; against 100 MB/s expected that is under the 75 MB/s limit and reported as
    // 70%. An expected rate of 0 never passes the comparison, so the percentage is not divided by
    // zero.
    const double rate = static_cast<double>(report.fileBytes) / cardSeconds;
    if (cardSeconds >= kShortestJudgedRunSeconds && rate < kSlowCardShare * report.expectedBytesPerSecond) {
        std::ostringstream problem;
        problem << "the card delivered " << vorn_cli::FormatBytes(rate) << "/s, "
                << static_cast<int>(100.0 * rate / report.expectedBytesPerSecond) << "% of the "
                << vorn_cli::FormatBytes(report.expectedBytesPerSecond)
                << "/s its settings imply: slower than real time";
        return problem.str();
    }
    return "";
}

}  // namespace vorn_acquire
