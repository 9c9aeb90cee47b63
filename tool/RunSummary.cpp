// SPDX-License-Identifier: Apache-2.0
#include "RunSummary.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "ByteFormat.h"
#include "Progress.h"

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

// "the card lost 80 blocks (the tool did not take them in time) and ...": what is missing from the file,
// who lost it, why, and the rates that show it.
std::string LossProblem(const RunReport& report) {
    std::string text;
    if (report.missingBlocks > 0) {
        text = "the card lost " + std::to_string(report.missingBlocks) + " blocks at " +
               std::to_string(report.gaps) + (report.gaps == 1 ? " place" : " places") +
               " (the tool did not take them in time: the host fell behind the card)";
    }
    if (report.droppedBlocks > 0) {
        text += std::string(text.empty() ? "" : ", and ") + "the tool dropped " +
                std::to_string(report.droppedBlocks) + " blocks, " +
                vorn_cli::FormatBytes(static_cast<double>(report.droppedBytes)) +
                " (its buffer was full: " + report.file +
                " took the data more slowly than the card gave them)";
    }
    const double deliveryRate =
        report.deliverySeconds > 0.0 ? static_cast<double>(report.fileBytes) / report.deliverySeconds : 0.0;
    return text + "; " + vorn_cli::FormatBytes(deliveryRate) + "/s reached " + report.file + ", the card's " +
           "settings imply " + vorn_cli::FormatBytes(report.expectedBytesPerSecond) + "/s" +
           (report.metadataFile.empty() ? "" : "; the gaps are marked in " + report.metadataFile);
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

std::string FormatSummary(const RunReport& report) {
    const double rate = AchievedRate(report);
    std::ostringstream out;
    out << "Run summary (" << Describe(report.reason);
    // The card's last block came, and the file lacks the blocks it lost on the way.
    if (report.reason == StopReason::kCaptureComplete && report.missingBlocks > 0)
        out << ", " << report.missingBlocks << " blocks missing";
    out << ")\n";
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
        if (report.expectedBytesPerSecond > 0.0) {
            // Seconds to three digits; a ring that holds minutes or days of a slow card in h:mm:ss.
            const double seconds = static_cast<double>(report.bufferBytes) / report.expectedBytesPerSecond;
            char held[32];
            std::snprintf(held, sizeof(held), "%.3g s", seconds);
            out << ", " << (seconds < 60.0 ? std::string(held) : FormatDuration(seconds))
                << " at the expected rate";
        }
        out << "\n";
    } else {
        out << "  blocks:   recorded by the driver\n";
    }
    return out.str();
}

std::string FindProblem(const RunReport& report) {
    if (!report.fileProblem.empty()) return report.fileProblem + "; the recording is not whole";
    if (report.readerGone) {
        return "the reader of " + report.file + " went away after " + std::to_string(report.fileBytes) +
               " bytes";
    }
    if (report.writeFailed) {
        return "writing " + report.file + " failed: the file is cut short after " +
               std::to_string(report.fileBytes) + " bytes" +
               (report.writeError.empty() ? "" : " (" + report.writeError + ")");
    }
    if (report.droppedBlocks > 0 || report.missingBlocks > 0) return LossProblem(report);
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
    if (report.reason == StopReason::kCaptureComplete && report.fileBytes != report.expectedBytes) {
        return report.file + " holds " + std::to_string(report.fileBytes) + " bytes, expected " +
               std::to_string(report.expectedBytes);
    }
    // A recording by the driver is judged by what the card wrote: complete, it claimed no rate.
    if (!report.callbackMode && report.expectedBytes > 0 && report.fileBytes == report.expectedBytes)
        return "";
    // Judged from the return of Start: a card that takes a while to start is not slower than real
    // time for that, nor a card that the tool held back while its buffer was full.
    const double cardSeconds = report.deliverySeconds - report.heldBackSeconds;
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
