// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cstdio>

#include "Terminal.h"

namespace vorn_acquire {

bool StderrIsTerminal() {
    DWORD mode = 0;
    // The mode query succeeds only on a console handle, so redirected output gives false.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Measures the visible window, whose edges are inclusive: 0 to 119 is 120 columns.
    const long columns = static_cast<long>(info.srWindow.Right) - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

// A console takes what it is given; Windows has no Ctrl-S that holds a writer.
bool WriteToStderrIfReady(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return true;
}

}  // namespace vorn_acquire
