// SPDX-License-Identifier: Apache-2.0
// The terminal behind standard error, if there is one: whether there is, and how wide it is now.
// POSIX systems ask the terminal (TerminalPosix.cpp), Windows the console (TerminalWindows.cpp).
#ifndef VORN_ACQUIRE_TERMINAL_H
#define VORN_ACQUIRE_TERMINAL_H

#include <cstddef>
#include <string>

namespace vorn_acquire {

bool StderrIsTerminal();

// Columns of that terminal; 0 when standard error is none or its width is unknown.
std::size_t StderrColumns();

// Writes `text` to standard error when it can take it at once; false, with nothing written, when it
// cannot (a terminal stopped with Ctrl-S, a pipe nobody reads). Meant for short texts: one that a
// terminal took only in part is finished, which waits.
bool WriteToStderrIfReady(const std::string& text);

}  // namespace vorn_acquire

#endif
