// SPDX-License-Identifier: Apache-2.0
#include "AcquisitionPlan.h"
#include "ConsoleOutput.h"
#include "ConsoleTranscoder.h"

namespace vorn_acquire {
namespace {

StdoutTranscoder& Transcoder() {
    static StdoutTranscoder instance;
    return instance;
}

}  // namespace

bool StartConsoleOutput(const AcquireOptions& options, std::string& error) {
    if (!ShouldTranscode(options.console)) return true;
    // The name as given to the plug-in, shown in its summary, and the one the driver records to.
    return Transcoder().Start({options.fileName, DriverRecordingPath(options.fileName)}, error);
}

void FinishConsoleOutput() { Transcoder().Stop(); }

void WriteOwnText(const std::string& text) { Transcoder().WriteOwnText(text); }

}  // namespace vorn_acquire
