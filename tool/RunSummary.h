// SPDX-License-Identifier: Apache-2.0
// The account of one finished run, printed once at its end.
#ifndef VORN_ACQUIRE_RUN_SUMMARY_H
#define VORN_ACQUIRE_RUN_SUMMARY_H

#include <cstdint>
#include <string>

namespace vorn_acquire {

enum class StopReason { kCaptureComplete, kDurationElapsed, kInterrupted, kDataStopped, kOutputFailed };

struct RunReport {
    StopReason reason = StopReason::kCaptureComplete;
    bool callbackMode = true;
    int channels = 0;              // in the data file
    int channelsAsked = 0;         // on the command line
    double seconds = 0.0;          // from Start to Stop
    double deliverySeconds = 0.0;  // from the return of Start to Stop
    double heldBackSeconds = 0.0;  // of that, the time the driver waited for room in the tool's buffer
    double expectedBytesPerSecond = 0.0;
    std::uint64_t expectedBytes = 0;  // 0: no capture size
    std::uint64_t blocks = 0;         // callback mode only
    std::uint64_t gaps = 0;
    std::uint64_t missingBlocks = 0;
    std::uint64_t droppedBlocks = 0;
    std::uint64_t droppedBytes = 0;
    std::uint64_t bufferBytes = 0;  // the ring, callback mode only
    bool writeFailed = false;
    std::string writeError;   // why, when writeFailed
    bool readerGone = false;  // the output was a pipe whose reader went away
    std::string file;
    std::uint64_t fileBytes = 0;  // callback mode: bytes written to the output
    std::string fileProblem;    // what became of the file written, when its name no longer leads to it whole
    std::string earlierFile;    // what became of a file of the same name that was there before, if any
    std::string metadataFile;   // the SigMF description written, or empty
    std::string metadataError;  // why it could not be written (or not complete), or empty
};

const char* Describe(StopReason reason);
std::string FormatSummary(const RunReport& report);

// Why the data file is not what the run promised, or empty when it is.
std::string FindProblem(const RunReport& report);

}  // namespace vorn_acquire

#endif
