// SPDX-License-Identifier: Apache-2.0
#include "AcquisitionPlan.h"
#include "ConsoleOutput.h"
#include "ConsoleTranscoder.h"

namespace vorn_acquire {
namespace {

StdoutTranscoder& transcoder() {
    static StdoutTranscoder instance;
    return instance;
}

}  // namespace

bool startConsoleOutput(const AcquireOptions& options, std::string& error) {
    if (!shouldTranscode(options.console)) return true;
    // The name as given to the plug-in, shown in its summary, and the one the driver records to.
    return transcoder().start({options.fileName, driverRecordingPath(options.fileName)}, error);
}

void finishConsoleOutput() { transcoder().stop(); }

void writeOwnText(const std::string& text) { transcoder().writeOwnText(text); }

}  // namespace vorn_acquire
