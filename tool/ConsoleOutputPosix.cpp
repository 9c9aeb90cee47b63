// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

void OpenClosedStandardStreams() {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, which is this one while the streams are filled in order.
        const int fd = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (fd >= 0 && fd != stream) {
            dup2(fd, stream);
            close(fd);
        }
    }
}

bool StartConsoleOutput(const AcquireOptions& options, std::string& error) {
    if (!ShouldTranscode(options.console)) return true;
    // The name as given to the plug-in, shown in its summary, and the one the driver records to.
    return Transcoder().Start({options.fileName, DriverRecordingPath(options.fileName)}, error);
}

void FinishConsoleOutput() { Transcoder().Stop(); }

void WriteOwnText(const std::string& text) { Transcoder().WriteOwnText(text); }

}  // namespace vorn_acquire
