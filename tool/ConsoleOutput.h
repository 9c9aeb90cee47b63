// SPDX-License-Identifier: Apache-2.0
// Standard output as the user's console expects the plug-in's GBK text. On POSIX systems it is
// shown as UTF-8 unless the locale reads GBK or GBK is asked for (ConsoleOutputPosix.cpp); on Windows it goes
// out untouched, as a console in code page 936 expects (ConsoleOutputWindows.cpp).
#ifndef VORN_ACQUIRE_CONSOLE_OUTPUT_H
#define VORN_ACQUIRE_CONSOLE_OUTPUT_H

#include <string>

#include "Options.h"

namespace vorn_acquire {

// Opens the null device on each of standard input, output and error that is closed (a daemon or cron may
// start the tool so), so that the first file the tool or the plug-in opens never gets one of those
// numbers and the console's text never lands in it. Call first, before anything opens a file.
void OpenClosedStandardStreams();
// Sets standard output up for the run (options.console; the data file's name shows as typed); false with
// `error` set to why the output stays GBK.
bool StartConsoleOutput(const AcquireOptions& options, std::string& error);
// Puts standard output back once all text has gone out.
void FinishConsoleOutput();
// The tool's own text, UTF-8, to standard output as it is (never taken for GBK), flushed.
void WriteOwnText(const std::string& text);

}  // namespace vorn_acquire

#endif
