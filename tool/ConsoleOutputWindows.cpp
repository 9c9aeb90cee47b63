#include <windows.h>

#include <cstdio>

#include "ConsoleOutput.h"

namespace vorn_acquire {

std::string startConsoleOutput(const AcquireOptions& options) {
    // The progress line on standard error redraws itself with escape sequences.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD consoleMode = 0;
    if (GetConsoleMode(error, &consoleMode))
        SetConsoleMode(error, consoleMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    if (options.console == ConsoleMode::Utf8) return "no transcoding on Windows";
    return "";
}

void finishConsoleOutput() {}

void writeOwnText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vorn_acquire
