// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "ConsoleOutput.h"

namespace vorn_acquire {

// Gives closed standard streams the null device and lets the plug-in's text through unconverted,
// so starting the output means only readying standard error for escape sequences and refusing an
// explicit request for UTF-8.
void OpenClosedStandardStreams() {
    for (const int stream : {0, 1, 2}) {
        if (_get_osfhandle(stream) != -1) continue;
        const int fd = _open("NUL", stream == 0 ? _O_RDONLY : _O_WRONLY);
        // _open normally takes the lowest free descriptor, which is already the wanted one; any
        // other is duplicated onto it and closed.
        if (fd >= 0 && fd != stream) {
            _dup2(fd, stream);
            _close(fd);
        }
    }
}

bool StartConsoleOutput(const AcquireOptions& options, std::string& error) {
    // The progress line on standard error redraws itself with escape sequences.
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    DWORD consoleMode = 0;
    // This fails when standard error is not a console, so a redirected stream is left alone.
    if (GetConsoleMode(standardError, &consoleMode))
        SetConsoleMode(standardError, consoleMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    // Both auto and gbk succeed here.
    if (options.console != ConsoleMode::kUtf8) return true;
    error = "no transcoding on Windows";
    return false;
}

void FinishConsoleOutput() {}

void WriteOwnText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vorn_acquire
