// SPDX-License-Identifier: Apache-2.0
// The terminal behind standard error, if there is one: whether there is, and how wide it is now.
// POSIX systems ask the terminal (TerminalPosix.cpp), Windows the console (TerminalWindows.cpp).
#ifndef VORN_ACQUIRE_TERMINAL_H
#define VORN_ACQUIRE_TERMINAL_H

#include <cstddef>

namespace vorn_acquire {

bool StderrIsTerminal();

// Columns of that terminal; 0 when standard error is none or its width is unknown.
std::size_t StderrColumns();

}  // namespace vorn_acquire

#endif
